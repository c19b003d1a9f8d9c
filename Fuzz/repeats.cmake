# Runs a libFuzzer target TIMES times as one shard of the fixed run (seed 1, RUNS executions, no
# corpus reload, no guidance from compared values), each from a fresh copy of CORPUS in WORK, and
# fails unless every run ends with the same coverage, corpus and added units. The runs differ only
# in where the system places the process's memory, so a difference means that something the
# target measures depends on it.
#
#   cmake -DFUZZER=... -DCORPUS=... -DWORK=... -DRUNS=... -DTIMES=... -P repeats.cmake
set(first "")
foreach(i RANGE 1 ${TIMES})
  set(dir ${WORK}/run-${i})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(GLOB inputs ${CORPUS}/*)
  file(COPY ${inputs} DESTINATION ${dir})
  execute_process(COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -reload=0 -use_cmp=0
                          -print_final_stats=1 ${dir}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${i} failed (${status}):\n${out}")
  endif()
  string(REGEX MATCH "DONE +cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[A-Za-z]*" done "${out}")
  string(REGEX MATCH "new_units_added: +[0-9]+" added "${out}")
  set(outcome "${done}, ${added}")
  if(NOT done OR NOT added)
    message(FATAL_ERROR "run ${i} printed no final figures:\n${out}")
  endif()
  if(i EQUAL 1)
    set(first "${outcome}")
  elseif(NOT outcome STREQUAL first)
    message(FATAL_ERROR "run ${i} ended with '${outcome}', run 1 with '${first}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "${TIMES} runs alike: ${first}")
