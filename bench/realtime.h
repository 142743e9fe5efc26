// The real-time view a host cares about, printed after the Google Benchmark
// run: the time of every single process call at host block sizes of 32 to 512
// samples, for the machine and the peers alike (median, p99, p99.9, maximum,
// and the worst call as a share of the block's period); the cost of the machine
// and of one peer instance against the voice count, fitted as fixed plus per
// voice; and the machine at 48 and 96 kHz. It reports; it asserts nothing
// about time.
#pragma once

namespace zk::bench {

// `quick`: a fraction of a second of audio per configuration (figures mean nothing).
void PrintRealTimeReport(bool quick);

}  // namespace zk::bench
