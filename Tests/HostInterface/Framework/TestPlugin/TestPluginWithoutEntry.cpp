// A shared library that is no plug-in: it exports a function, but no library entry.
extern "C" int MLHostTestPluginWithoutEntryAnswer() {
  return 42;
}
