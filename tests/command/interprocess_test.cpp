/*
 * Tests the server side of the interprocess protocol. ParseInterprocessRequest splits a request,
 * Handle_Interprocess_Command dispatches it by word to a module's command, and tReply collects the
 * bytes sent back. Commands act on global state, so the fixture resets the modules, process flags,
 * persistent data and MCU before each test. Some commands answer at any time, while others are
 * handed to LoopTasks and run only while a service loop takes tasks; StartLoop stands one up on a
 * thread. Console output is captured to check what the gateway prints.
 */
#include "command/interprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "app/modules.h"
#include "bridge/side/nodes.h"
#include "core/persistent_data.h"
#include "core/loop_tasks.h"
#include "core/module.h"
#include "core/process_state.h"
#include "core/watchdog.h"
#include "hw/mcu.h"
#include "tests/support/temp_dir.h"

namespace {

// Reference hash written out from its definition, independent of the constexpr one.
uint64_t SlowHash(const std::string& text) {
  // Each step works on the hash of the rest of the string, so the last character is mixed in
  // first. For "S" (83) this gives 0 - 0 - 83 - 2, which wraps to 2^64 - 85.
  if (text.empty()) return 0;
  const uint64_t rest = SlowHash(text.substr(1));
  return (rest << 7) - (rest >> 3) - static_cast<unsigned char>(text[0]) - 2;
}

class InterprocessTest : public testing::Test {
 protected:
  void SetUp() override {
    // Installs the gateway's module table, so the command words of all its modules are known.
    SetModules(GatewayModules());
    ResetProcessState();
    persistent_data.Reset();
    MCU.Reset();
  }
  void TearDown() override {
    // Closes the task queue that StartLoop opened.
    LoopTasks.Close();
    ResetProcessState();
    persistent_data.Reset();
  }

  // Runs one request with console output captured.
  std::string Request(std::string_view received, std::string* console = nullptr) {
    const tInterprocessRequest request = ParseInterprocessRequest(received);
    tReply reply;
    testing::internal::CaptureStdout();
    // The reply bytes go into the reply object and console prints go to stdout, so the two are
    // checked separately.
    Handle_Interprocess_Command(request.command, request.parameter, reply);
    const std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return reply.Bytes();
  }

  // A stand-in service loop on another thread, draining commands.
  void StartLoop() {
    // Loop commands need both the flag and an open LoopTasks;
    // LoopCommandsFailWhenTheLoopHasStopped sets only the flag.
    SERVICE_LOOP_RUNNING = true;
    LoopTasks.Open();
    // The jthread passes in its stop token, so destroying the fixture requests a stop and joins
    // the thread.
    loop_ = std::jthread([](std::stop_token stop) {
      while (!stop.stop_requested()) {
        LoopTasks.RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  std::jthread loop_;
};

}  // namespace

TEST(ConstantHash, MatchesDefinition) {
  EXPECT_EQ(constant_hash(""), 0u);
  // Includes a non-ASCII byte and lower case, since each char is hashed as unsigned and case
  // matters.
  for (const std::string word : {"S", "START", "HEARTBEAT", "N2KGETCLOUD", "\xff\x01", "start"}) {
    EXPECT_EQ(constant_hash(word), SlowHash(word)) << word;
  }
  EXPECT_NE(constant_hash("START"), constant_hash("start"));
}

TEST(CommandTable, ModulesServeProtocolWordsEachOnce) {
  std::set<std::string_view> served;
  for (const tModule* module : GatewayModules()) {
    for (const tCommand& command : module->commands) {
      // Every word must be a protocol word and be served by one module only. Its stored hash must
      // equal constant_hash of its own text.
      EXPECT_TRUE(IsProtocolWord(command.word)) << command.word << " of " << module->name;
      EXPECT_TRUE(served.insert(command.word).second) << command.word << " served twice";
      EXPECT_EQ(command.hash, constant_hash(command.word)) << command.word;
    }
  }
  // This is a lower bound, so adding commands keeps the test passing.
  EXPECT_GE(served.size(), 18u);
}

TEST(RequestFraming, SplitsAtFirstMark) {
  struct Case {
    std::string received;
    std::string command;
    std::string parameter;
  };
  // Only the first '!' splits; later ones and line ends stay in the parameter. No mark gives an
  // empty command and parameter. A NUL byte cuts the text there, so a NUL inside the command
  // leaves both empty.
  const Case cases[] = {
      {"STATUS!0", "STATUS", "0"},
      {"PERSIST![{\"a\":\"!\"}]\n", "PERSIST", "[{\"a\":\"!\"}]\n"},
      {"NOMARK", "", ""},
      {"!", "", ""},
      {"FWD!", "FWD", ""},
      {std::string("SET!ab\0cd", 9), "SET", "ab"},
      {std::string("SE\0T!x", 6), "", ""},
  };
  for (const auto& c : cases) {
    const tInterprocessRequest request = ParseInterprocessRequest(c.received);
    EXPECT_EQ(request.command, c.command) << c.received;
    EXPECT_EQ(request.parameter, c.parameter) << c.received;
  }
}

TEST_F(InterprocessTest, BeforeTheLoopOnlyAnyTimeCommandsAreServed) {
  std::string console;
  // HEARTBEAT answers before the loop runs and prints a single star.
  EXPECT_EQ(Request("HEARTBEAT!", &console), "!!!!!T\n");
  EXPECT_EQ(console, "*");
  // STATUS needs the loop, so here it is refused silently.
  EXPECT_EQ(Request("STATUS!0", &console), "!!!!!F\n");
  EXPECT_EQ(console, "") << "a refused loop command prints nothing";
  EXPECT_EQ(Request("BOGUS!1", &console), "!!!!!F\n");
  EXPECT_EQ(console, "") << "unknown words are reported only once the loop runs";
  // MODEL answers with pairs without the loop.
  EXPECT_EQ(Request("MODEL!", &console), "!!!!!1model!!!!!21!!!!!1version!!!!!2100!!!!!T\n");
}

TEST_F(InterprocessTest, StartSetsFlagAndReportsOperation) {
  // START sets START_PROGRAM even while refusing; its ack turns true only once N2K_OPERATING is
  // set.
  EXPECT_EQ(Request("START!"), "!!!!!F\n");
  EXPECT_TRUE(START_PROGRAM);
  N2K_OPERATING = true;
  EXPECT_EQ(Request("START!"), "!!!!!T\n");
}

TEST_F(InterprocessTest, FlagCommands) {
  // HEARTBEAT clears the watchdog counter.
  Watchdog_Count = 3;
  Request("HEARTBEAT!");
  EXPECT_EQ(Watchdog_Count, 0);

  std::string console;
  EXPECT_EQ(Request("RESET!", &console), "!!!!!T\n");
  EXPECT_EQ(console, "N2K:  RESET command received\n");
  EXPECT_TRUE(PROGRAM_RESET);
  // RESET leaves RUN_PROGRAM set, while EXIT below clears it.
  EXPECT_TRUE(RUN_PROGRAM);

  EXPECT_EQ(Request("STOPMCU!"), "!!!!!T\n");
  // STOPMCU clears MCU_enabled but leaves MCU_running set.
  EXPECT_FALSE(MCU.MCU_enabled);
  EXPECT_TRUE(MCU.MCU_running);

  EXPECT_EQ(Request("EXIT!", &console), "!!!!!T\n");
  EXPECT_EQ(console, "N2K:  EXIT command received\n");
  EXPECT_FALSE(RUN_PROGRAM);
}

TEST_F(InterprocessTest, WordsMatchExactly) {
  // Case, spaces, a prefix or an extra letter all fail, and none of them sets START_PROGRAM.
  for (const char* request : {"start!", "START !", " START!", "STAR!", "STARTT!"}) {
    EXPECT_EQ(Request(request), "!!!!!F\n") << request;
  }
  EXPECT_FALSE(START_PROGRAM);
}

TEST_F(InterprocessTest, LoopCommandsRunOnTheLoopAndBadWordsAreReported) {
  StartLoop();
  std::string console;
  EXPECT_EQ(Request("STATUS!7", &console), "!!!!!F\n");
  EXPECT_EQ(Request("NOPE!x\n", &console), "!!!!!F\n");
  // The parameter's line end is printed as \x0A, so the console line stays whole.
  EXPECT_EQ(console, "N2K:  Bad command received from ZEL: NOPE  Parameters:  x\\x0A\n");
  EXPECT_EQ(Request("no mark at all", &console), "!!!!!F\n");
  // Without a mark, both command and parameter are empty in the report.
  EXPECT_EQ(console, "N2K:  Bad command received from ZEL:   Parameters:  \n");
  EXPECT_EQ(Request("SETVALUE!1"), "!!!!!F\n");
  // Persistent data belongs to the loop once it runs.
  EXPECT_EQ(Request("PERSIST![{\"source\":1,\"key\":2,\"value\":3,\"type\":0}]"), "!!!!!T\n");
  // The stored item comes back with its keys in sorted order, followed by an ack.
  EXPECT_EQ(Request("PERSIST!0"), "!!!!!J[{\"key\":2,\"source\":1,\"type\":0,\"value\":3}]\n!!!!!T\n");
}

TEST_F(InterprocessTest, LoopCommandsFailWhenTheLoopHasStopped) {
  SERVICE_LOOP_RUNNING = true;  // flag still set, but the loop takes no tasks any more
  // PERSIST needs the loop and fails because LoopTasks was never opened, while HEARTBEAT is still
  // answered.
  EXPECT_EQ(Request("PERSIST!0"), "!!!!!F\n");
  EXPECT_EQ(Request("HEARTBEAT!"), "!!!!!T\n");
}

TEST_F(InterprocessTest, PersistHandshake) {
  std::string console;
  // Before any data has been returned, PERSIST!0 sends null.
  EXPECT_EQ(Request("PERSIST!0"), "!!!!!Jnull\n!!!!!T\n");
  // An array of items is stored and acknowledged.
  EXPECT_EQ(Request("PERSIST![{\"source\":65287,\"key\":3,\"value\":12.5,\"type\":2}]", &console), "!!!!!T\n");
  EXPECT_EQ(console, "N2K:  Returning persistent data\n");
  EXPECT_DOUBLE_EQ(persistent_data.DoubleItem(65287, 3).value, 12.5);
  EXPECT_EQ(Request("PERSIST!{not json", &console), "!!!!!F\n");
  // After PERSIST!1, a further array is refused and the stored value stays 12.5.
  EXPECT_EQ(Request("PERSIST!1"), "!!!!!T\n");
  EXPECT_EQ(Request("PERSIST![{\"source\":65287,\"key\":3,\"value\":1.0,\"type\":2}]"), "!!!!!F\n");
  EXPECT_DOUBLE_EQ(persistent_data.DoubleItem(65287, 3).value, 12.5);
}

TEST_F(InterprocessTest, PersistRefusesWhatTheTableHasNoRoomFor) {
  nlohmann::json document = nlohmann::json::array();
  // Max_Items + 1 items with distinct keys, one more than the table holds.
  for (uint32_t key = 0; key <= tpersistent_data::Max_Items; ++key) {
    document.push_back({{"source", 9}, {"key", key}, {"value", 1}, {"type", 0}});
  }
  std::string console;
  // The request as a whole is refused, yet the first Max_Items items stay stored and the console
  // counts the one left out.
  EXPECT_EQ(Request("PERSIST!" + document.dump(), &console), "!!!!!F\n");
  EXPECT_EQ(console,
            "N2K:  Returning persistent data\nN2K:  Persistent data full at " +
                std::to_string(tpersistent_data::Max_Items) + " items - 1 element refused\n");
  EXPECT_EQ(persistent_data.Get_Persistent_JSON().size(), tpersistent_data::Max_Items);
}

// Log file names come from a local client: a ".." step could reach any file
// the gateway may write.
TEST_F(InterprocessTest, LogPathsThatClimbAreRefused) {
  StartLoop();
  const tTempDir drive;
  std::filesystem::create_directories(drive.File("N2Klogs/sub"));
  // This path reaches N2Klogs/x.log through a ".." step.
  const std::string climbing = drive.File("N2Klogs/sub/../x.log");
  for (const std::string request : {"USBPATH!P", "USBPATH!B", "N2KLOG!p", "N2KLOG!b"}) {
    std::string console;
    EXPECT_EQ(Request(request + climbing, &console), "!!!!!F\n") << request;
    EXPECT_EQ(console, "N2K:  Log path refused, it climbs with \"..\": " + climbing + "\n") << request;
  }
  // Flushes both bus logs, so any file they had opened would exist before the check.
  NMEA2000_CAN->BusLog.Flush();
  NMEA2000_BR->BusLog.Flush();
  EXPECT_FALSE(std::filesystem::exists(drive.File("N2Klogs/x.log")));
  // Two dots inside a name are not a climbing step, so this path is accepted.
  EXPECT_EQ(Request("USBPATH!P" + drive.File("N2Klogs/a..b.log")), "!!!!!T\n");
  // Clears the file names so the logs stop writing into the temporary directory.
  NMEA2000_CAN->BusLog.SetFileName("");
  NMEA2000_BR->BusLog.SetFileName("");
}

TEST(Reply, JsonIsCompactAsciiAndSurvivesBadUtf8) {
  tReply reply;
  // The second value holds a byte that is not valid UTF-8.
  nlohmann::json document = {{"name", "caf\xc3\xa9"}, {"bad", std::string("a\xff")}};
  reply.SendJSON(document);
  reply.Acknowledge(true);
  EXPECT_EQ(reply.Bytes(), "!!!!!J{\"bad\":\"a\\ufffd\",\"name\":\"caf\\u00e9\"}\n!!!!!T\n");
}
