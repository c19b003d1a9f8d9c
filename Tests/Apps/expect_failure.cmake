# Runs braxcso on a bad input and checks that it fails cleanly: a non-zero exit, exactly one line
# on standard error matching EXPECT, and no file left in the output folder.
#   -DBRAXCSO=program -DOUT_DIR=folder -DEXPECT=regex -DARGS=a|b|c [-DGENERATE=kind -DINPUT=file]
# "@OUT@" in ARGS stands for OUT_DIR. GENERATE makes INPUT first: "oversize", "deep", "manyseeds".
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")

if(GENERATE STREQUAL "oversize")
  # One byte over the 16 MiB limit of a 128 MiB budget: a valid scene padded with spaces.
  string(REPEAT " " 1048576 mebibyte)
  string(REPEAT "${mebibyte}" 16 body)
  file(WRITE "${INPUT}" "{\"contours\": [], \"events\": []}${body}\n")
elseif(GENERATE STREQUAL "deep")
  string(REPEAT "[" 40 open)
  string(REPEAT "]" 40 close)
  file(WRITE "${INPUT}" "{\"contours\": ${open}${close}, \"events\": []}\n")
elseif(GENERATE STREQUAL "manyseeds")
  # 100001 seeds, one over the per-contour limit of a 25,600,000-byte budget.
  string(REPEAT "[0, 0, 0], " 100000 seeds)
  file(WRITE "${INPUT}" "{\"contours\": [{\"seeds\": [${seeds}[0, 0, 0]]}], \"events\": []}\n")
endif()

string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "@OUT@" "${OUT_DIR}" args "${args}")
execute_process(COMMAND "${BRAXCSO}" ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(rc EQUAL 0)
  message(FATAL_ERROR "expected a failure, got exit code 0; stdout: ${out}")
endif()
string(REGEX REPLACE "\n$" "" message "${err}")
if(message MATCHES "\n")
  message(FATAL_ERROR "expected one line on standard error, got:\n${err}")
endif()
if(NOT message MATCHES "${EXPECT}")
  message(FATAL_ERROR "standard error does not match '${EXPECT}':\n${err}")
endif()
file(GLOB left "${OUT_DIR}/*" "${OUT_DIR}/.*")
if(left)
  message(FATAL_ERROR "files left behind after a failure: ${left}")
endif()
message(STATUS "exit ${rc}: ${message}")
