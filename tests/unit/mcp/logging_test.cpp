/*
 * Tests log level names, the LogOutbox that holds, filters and rate-limits log messages bound for
 * a client, and compareStamps over resource stamps. Outbox gives the box a clock the test
 * controls, so the rate only refills when the test moves now. drain closes the box and renders
 * whatever messages come out as "level logger: text".
 */
#include "mcp/logging.h"

#include <gtest/gtest.h>

#include "mcp/resources.h"

namespace tarnwick::mcp {
namespace {

using namespace std::chrono_literals;

TEST(LogLevels, NamesRoundTripAndUnknownNamesAreRefused) {
  for (auto level : {LogLevel::Debug, LogLevel::Info, LogLevel::Notice, LogLevel::Warning, LogLevel::Error,
                     LogLevel::Critical, LogLevel::Alert, LogLevel::Emergency}) {
    EXPECT_EQ(parseLogLevel(logLevelName(level)), level);
  }
  // Names are lowercase and must match exactly. A capitalised, shortened, unknown or padded name,
  // and the empty string, all parse to nothing.
  for (const char* bad : {"", "Warning", "warn", "fatal", "info "}) EXPECT_FALSE(parseLogLevel(bad)) << bad;
}

// An outbox on a clock the test moves; its messages as "level logger: text".
struct Outbox {
  // A fixed starting time; the tests move it forward only by adding to now.
  LogOutbox::Clock::time_point now = LogOutbox::Clock::time_point{} + 1h;
  // The three numbers are the room, the rate per second and the burst noted in the second test.
  // The lambda captures this, so the box reads the test's now.
  LogOutbox box{{4, 2, 3}, [this] { return now; }};

  std::vector<std::string> drain() {
    // close() is called before the loop so that next() reports the end once the messages run out,
    // and the loop stops.
    box.close();
    std::vector<std::string> out;
    while (auto m = box.next()) out.push_back(std::string(logLevelName(m->level)) + " " + m->logger + ": " + m->text);
    return out;
  }
};

TEST(LogOutbox, HoldsMessagesUntilOpenAndKeepsThoseAtOrAboveTheLevel) {
  Outbox o;
  // Info is below the default level and is dropped at once. The Warning passes and is held, even
  // though nothing is open yet.
  o.box.post(LogLevel::Info, "s", "below the default level");
  o.box.post(LogLevel::Warning, "s", "held");
  o.box.setLevel(LogLevel::Debug);
  o.box.post(LogLevel::Debug, "s", "now wanted");
  o.box.setLevel(LogLevel::Error);
  // Raising the level to Error drops this Warning but not the one held earlier, so filtering
  // happens when a message is posted, not when it is sent.
  o.box.post(LogLevel::Warning, "s", "no longer wanted");
  o.box.open();
  EXPECT_EQ(o.drain(), (std::vector<std::string>{"warning s: held", "debug s: now wanted"}));

  Outbox never;  // a client that never became ready is sent nothing
  never.box.post(LogLevel::Error, "s", "x");
  // Without open(), drain yields nothing, even for an Error.
  EXPECT_TRUE(never.drain().empty());
}

TEST(LogOutbox, DropsPastTheRateOrTheRoomAndSaysSoWithTheNextMessage) {
  Outbox o;  // room for 4, 2 a second, 3 at once
  o.box.open();
  // The burst of 3 lets messages 0 to 2 through, and 3 and 4 are dropped and counted. One second
  // later the rate has added two, so the next message goes out. It is preceded by a warning that
  // reports the 2 dropped messages under the logger "s".
  for (int i = 0; i < 5; ++i) o.box.post(LogLevel::Error, "s", "burst " + std::to_string(i));
  o.now += 1s;  // two more allowed
  o.box.post(LogLevel::Error, "t", "after a second");
  EXPECT_EQ(o.drain(), (std::vector<std::string>{"error s: burst 0", "error s: burst 1", "error s: burst 2",
                                                 "warning s: 2 log messages were dropped: more than the client is sent at once",
                                                 "error t: after a second"}));

  Outbox full;  // nothing taken out: the fourth waiting message fills it
  full.box.open();
  for (int i = 0; i < 3; ++i) full.box.post(LogLevel::Error, "s", "m");
  full.now += 10s;
  // Ten seconds refill the rate, but nothing was taken out, so three messages still wait. "fourth"
  // fills the room of 4 and "fifth" is dropped, so drain returns exactly four.
  full.box.post(LogLevel::Error, "s", "fourth");
  full.box.post(LogLevel::Error, "s", "fifth");
  EXPECT_EQ(full.drain().size(), 4u);
}

TEST(ResourceStamps, ChangesAreTheUrisThatCameWentOrChanged) {
  const ResourceStamps before = {{"m://a", "1"}, {"m://b", "1"}, {"m://c", "1"}};
  struct Case {
    ResourceStamps after;
    bool listChanged;
    std::vector<std::string> updated;
  } cases[] = {
      {before, false, {}},
      {{{"m://a", "1"}, {"m://b", "2"}, {"m://c", "1"}}, false, {"m://b"}},
      {{{"m://a", "1"}, {"m://c", "1"}}, true, {"m://b"}},
      {{{"m://a", "1"}, {"m://b", "1"}, {"m://c", "1"}, {"m://d", "1"}}, true, {"m://d"}},
      {{{"m://a", "2"}, {"m://c", "1"}, {"m://d", "1"}}, true, {"m://a", "m://b", "m://d"}},
  };
  for (const auto& c : cases) {
    // listChanged is set when a URI appears or disappears. updated lists every URI that was added,
    // removed or given a different stamp, in URI order in these cases.
    ResourceChanges got = compareStamps(before, c.after);
    EXPECT_EQ(got.listChanged, c.listChanged);
    EXPECT_EQ(got.updated, c.updated);
  }
}

}  // namespace
}  // namespace tarnwick::mcp
