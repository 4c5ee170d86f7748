// A hardware-summary library whose PCI summary is broken, as a damaged or mismatched
// installation would answer: the component must go on without it.

extern "C" {

__attribute__((visibility("default"))) const char* GetPCISummary() {
  return "<PCISummary><structure name=\"pciDevice\"";
}
__attribute__((visibility("default"))) void FreeLastPCISummaryResult() {}
__attribute__((visibility("default"))) const char* GetPCISlotSummary() {
  return nullptr;
}
__attribute__((visibility("default"))) void FreeLastPCISlotSummaryResult() {}

}  // extern "C"
