// The kernel's traffic counters of an interface (/sys/class/net/IF/statistics) that a network
// device reports, by the names of its properties, in the order of its fields.
#pragma once

#include <cstddef>

namespace lanprobe {

inline constexpr const char* kInterfaceCounterNames[] = {
    "rx_packets",       "tx_packets",          "rx_bytes",          "tx_bytes",
    "rx_errors",        "tx_errors",           "rx_dropped",        "tx_dropped",
    "rx_multicast",     "rx_compressed",       "tx_compressed",     "collisions",
    "rx_length_errors", "rx_over_errors",      "rx_crc_errors",     "rx_frame_errors",
    "rx_fifo_errors",   "rx_missed_errors",    "tx_aborted_errors", "tx_carrier_errors",
    "tx_fifo_errors",   "tx_heartbeat_errors", "tx_window_errors",
};

}  // namespace lanprobe
