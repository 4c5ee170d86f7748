// A libpci.so.3 without any of libpci's functions: a machine whose libpci cannot be used.
extern "C" __attribute__((visibility("default"))) int korvex_dl_libpci_standin() {
  return 0;
}
