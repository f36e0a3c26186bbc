// n0183_feed: a TCP client of the gateway's NMEA 0183 port that sends what a
// boat's GNSS, compass and instruments send (scripts/n0183_load.sh runs it):
// a cycle of 20 sentences, GNSS fix and satellites once, heading and wind
// five times, depth, speed through water and date. Every sentence's text
// differs from the last of its type, so none is skipped as a duplicate.
//   n0183_feed PORT SECONDS BYTES_PER_S   0 bytes/s: as fast as the gateway takes them
//   n0183_feed --pairs                    the conversion pairs the mix is meant for
// Prints what it sent and how many PGNs the pairs make of it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "n0183/n0183_msg.h"
#include "tests/n0183/sentence_text.h"
#include "tests/support/stream_client.h"

namespace {

// Each PGN of the pairs below comes once from the sentence types that feed it;
// a GSV group makes one 129540, at its last sentence.
constexpr const char* Pairs[] = {"RMC129025", "RMC129026", "GGA129029", "VTG129026", "GSA129539", "GSV129540",
                                 "HDT127250", "MWV130306", "DPT128267", "ZDA126992", "VHW128259"};

struct tRow {
  const char* format;  // one %02d, for the cycle number modulo 60
  int pgns;            // what the pairs make of one such sentence
};

// Time, course, heading, wind angle, depth and a satellite's signal move with the cycle.
constexpr tRow Cycle[] = {
    {"$GPRMC,1235%02d.00,A,4807.038,N,01131.000,E,5.5,084.4,230394,003.1,W,A", 2},
    {"$GPGGA,1235%02d.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 1},
    {"$GPVTG,0%02d.4,T,081.3,M,5.5,N,10.2,K,A", 1},
    {"$HEHDT,2%02d.0,T", 1},
    {"$IIMWV,0%02d.0,R,10.5,N,A", 1},
    {"$GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.%02d,1.0,1.5", 1},
    {"$GPGSV,3,1,11,03,03,111,%02d,04,15,270,00,06,01,010,00,13,06,292,00", 0},
    {"$HEHDT,2%02d.5,T", 1},
    {"$IIMWV,1%02d.0,R,10.5,N,A", 1},
    {"$GPGSV,3,2,11,14,25,170,%02d,16,57,208,39,18,67,296,40,19,40,246,00", 0},
    {"$HEHDT,2%02d.2,T", 1},
    {"$IIMWV,2%02d.0,R,10.5,N,A", 1},
    {"$GPGSV,3,3,11,22,42,067,%02d,24,14,311,43,27,05,244,00", 1},
    {"$SDDPT,%02d.5,0.5", 1},
    {"$HEHDT,2%02d.7,T", 1},
    {"$IIMWV,3%02d.0,R,10.5,N,A", 1},
    {"$GPZDA,1235%02d.00,23,03,1994,00,00", 1},
    {"$IIVHW,,T,2%02d.0,M,5.2,N,9.6,K", 1},
    {"$HEHDT,2%02d.9,T", 1},
    {"$IIMWV,0%02d.5,R,10.5,N,A", 1},
};
constexpr int Cycle_Length = sizeof Cycle / sizeof Cycle[0];

// The text of row r in cycle n, with its checksum and line end.
std::string Sentence(int r, long n) {
  char body[tZEL_N0183msg::MaxBodyLen + 1];
  std::snprintf(body, sizeof body, Cycle[r].format, static_cast<int>(n % 60));
  return n0183_test::WithChecksum(body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--pairs") == 0) {
    for (const char* pair : Pairs) std::printf("%s\n", pair);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: n0183_feed PORT SECONDS BYTES_PER_S | n0183_feed --pairs\n");
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const auto duration = std::chrono::seconds(std::atoi(argv[2]));
  const double rate = std::atof(argv[3]);
  tStreamClient client(port);
  if (!client.Connected()) {
    std::fprintf(stderr, "n0183_feed: cannot connect to port %u\n", port);
    return 1;
  }

  long sentences = 0, pgns = 0, bytes = 0, n = 0;
  int row = 0;
  std::string batch;
  const auto start = std::chrono::steady_clock::now();
  for (auto now = start; now - start < duration; now = std::chrono::steady_clock::now()) {
    // Paced: what the line could have carried by now; else batches of about 16 KiB.
    const double seconds = std::chrono::duration<double>(now - start).count();
    const long due = rate > 0 ? static_cast<long>(rate * seconds) - bytes : 16384;
    batch.clear();
    while (static_cast<long>(batch.size()) < due) {
      batch += Sentence(row, n);
      pgns += Cycle[row].pgns;
      ++sentences;
      if (++row == Cycle_Length) {
        row = 0;
        ++n;
      }
    }
    bytes += static_cast<long>(batch.size());
    if (!batch.empty()) client.Send(batch);
    if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sentences %ld\nbytes %ld\npgns %ld\nseconds %.2f\n", sentences, bytes, pgns, seconds);
  return 0;
}
