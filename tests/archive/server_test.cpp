// The factory server on a real PostgreSQL server of the test's own: the
// schema and its grants, forwarding from a station's SQLite archive (what
// arrives, what is refused, what happens when the server goes away), and the
// retry pause and status texts the window shares.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "archive/migrations.h"
#include "archive/server/forwarder.h"
#include "archive/server/pg_link.h"
#include "archive/server/server_archive.h"
#include "archive/sqlite_archive.h"
#include "archive/statistics.h"
#include "records/record_file.h"
#include "scratch.h"
#include "testing/pg_server.h"

namespace vark::archive {
namespace {

using test::Scratch;
using test::StraightBlock;
using test::UploadRun;

TEST(RetryPause, GrowsFromOneSecondToFiveMinutesWithJitterBelow) {
    struct Case {
        int failures;
        double jitter;
        std::int64_t ms;
    } cases[] = {
        {0, 0.5, 0},       {1, 0.0, 1000},      {1, 1.0, 800},     {2, 0.0, 2000},
        {3, 0.5, 3600},    {9, 0.0, 256000},    {10, 0.0, 300000}, {10, 1.0, 240000},
        {40, 0.0, 300000}, {1000, 0.0, 300000}, {2, 7.0, 1600},    {2, -3.0, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RetryPauseMs(c.failures, c.jitter), c.ms) << c.failures << " " << c.jitter;
    }
}

TEST(WaitingText, SaysWhatWaitsAndHowTheLastTryWent) {
    const TimeMs at1042 = 1765190520000;  // 10:42 UTC
    auto state = [](std::int64_t runs, std::int64_t amendments, std::int64_t goldens,
                    std::int64_t conflicts, std::optional<TimeMs> lastTry, std::string lastError) {
        OutboxState s;
        s.runs = runs;
        s.amendments = amendments;
        s.goldens = goldens;
        s.conflicts = conflicts;
        s.lastTry = lastTry;
        s.lastError = std::move(lastError);
        return s;
    };
    struct Case {
        OutboxState state;
        const char* text;
    } cases[] = {
        {state(0, 0, 0, 0, {}, ""), "0 runs waiting for the server"},
        {state(1, 0, 0, 0, {}, ""), "1 run waiting for the server"},
        {state(3, 0, 0, 0, at1042,
               "connection to server at \"db\" (10.0.0.2), port 5432 failed: Connection "
               "refused\n\tIs the server running on that host?"),
         "3 runs waiting for the server (last try 10:42: connection refused)"},
        {state(2, 1, 2, 0, at1042, ""),
         "2 runs, 1 correction and 2 golden references waiting for the server (last try 10:42: "
         "sent)"},
        {state(0, 4, 0, 0, {}, ""), "4 corrections waiting for the server"},
        {state(0, 0, 0, 1, {}, ""),
         "0 runs waiting for the server; 1 run differs from the server's copy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitingText(c.state, true), c.text);
    }
}

TEST(ShortReason, NamesTheCommonFailuresInAFewWords) {
    struct Case {
        const char* message;
        const char* reason;
    } cases[] = {
        {"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: No such file or "
         "directory\n\tIs the server running locally?",
         "no server there"},
        {"connection to server at \"127.0.0.1\", port 5 failed: FATAL:  password authentication "
         "failed for user \"st\"",
         "wrong password"},
        {"connection to server at \"127.0.0.1\" failed: SSL error: certificate verify failed",
         "the server's certificate was refused"},
        {"server closed the connection unexpectedly\n\tThis probably means",
         "the server went away"},
        {"ERROR:  value too long\nDETAIL: more", "value too long"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortReason(c.message), c.reason);
    }
}

TEST(ServerAddress, APasswordInItIsRefusedAndNeverRepeated) {
    for (const std::string url :
         {"postgresql://ann:s3cret-word@db.example/factory", "host=db password=s3cret-word"}) {
        const auto name = ServerDisplayName(url);
        ASSERT_FALSE(name.ok()) << url;
        EXPECT_EQ(name.error().message.find("s3cret-word"), std::string::npos);
        EXPECT_NE(name.error().message.find("password file"), std::string::npos);
    }
    const auto ok =
        ServerDisplayName("postgresql://ann@db.example:6432/factory?sslmode=verify-full");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, "postgresql://ann@db.example:6432/factory");
}

// One private server for the whole program; a database per test.
class Server : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        server_ = vark::test::PgServer::Start(why).release();
        ASSERT_NE(server_, nullptr) << why;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        static int n = 0;
        db_ = "factory" + std::to_string(++n);
        ASSERT_TRUE(server_->CreateDatabase(db_));
        const auto init = InitServer(Admin(), "test");
        ASSERT_TRUE(init.ok()) << init.error().message;
        station_ = OpenStation("station.sqlite3");
    }

    std::string Admin() const { return server_->Url(db_); }
    std::string AsStation() const { return server_->Url(db_, "station"); }
    std::string AsReader() const { return server_->Url(db_, "reader"); }

    std::unique_ptr<SqliteArchive> OpenStation(const std::string& name) {
        auto a = SqliteArchive::Open((dir_ / name).string());
        EXPECT_TRUE(a.ok());
        return a.ok() ? std::move(a.value()) : nullptr;
    }

    ForwarderOptions Options(const std::string& archive = "station.sqlite3") const {
        ForwarderOptions o;
        o.archive = (dir_ / archive).string();
        o.server = AsStation();
        o.connectTimeoutSeconds = 5;
        return o;
    }

    std::string Commit(const NewRun& run) {
        const auto done = station_->Commit(run);
        EXPECT_TRUE(done.ok()) << done.error().message;
        return done.ok() ? done->uuid : std::string();
    }

    // Runs of distinct bytes, of lot `lot`.
    std::vector<std::string> CommitRuns(int count, const std::string& lot, int first = 1) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(Commit(UploadRun(StraightBlock(5, 10, first + i), "SN1", lot)));
        }
        return out;
    }

    std::string ServerSql(const std::string& sql) {
        std::string out, why;
        EXPECT_TRUE(server_->Sql(db_, sql, &out, &why)) << why;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    // Every run of the station on the server exactly once, with the same
    // details and bytes.
    void ExpectServerHoldsTheStation(SqliteArchive& station) {
        auto server = ServerArchive::Open(AsReader());
        ASSERT_TRUE(server.ok()) << server.error().message;
        RunQuery all;
        all.withVoided = true;
        all.withRepeats = true;
        const auto local = station.List(all);
        ASSERT_TRUE(local.ok());
        EXPECT_EQ(ServerSql("SELECT count(*) FROM record c WHERE NOT EXISTS (SELECT 1 FROM run "
                            "r WHERE r.uuid = c.run_uuid)"),
                  "0");
        for (const RunSummary& r : *local) {
            EXPECT_EQ(ServerSql("SELECT count(*) FROM run WHERE uuid = '" + r.uuid + "'"), "1");
            const auto mine = station.Show(r.uuid);
            const auto theirs = (*server)->Show(r.uuid);
            ASSERT_TRUE(mine.ok() && theirs.ok()) << r.uuid;
            EXPECT_EQ(Describe(*theirs), Describe(*mine));
            EXPECT_EQ((*server)->ExportBytes(r.uuid).value(), station.ExportBytes(r.uuid).value());
        }
    }

    static std::string Describe(const RunDetails& d) {
        const RunSummary& r = d.run;
        std::string s = r.uuid + "|" + std::to_string(r.started) + "|" + std::to_string(r.ended) +
                        "|" + r.station + "|" + r.operatorName + "|" + r.port + "|" +
                        r.testerSerial + "|" + r.fileName + "|" + r.lot + "|" + r.part + "|" +
                        r.note + "|" + (r.voided ? "V" : "-") + "|" + r.repeatOf + "|" +
                        std::to_string(r.records) + "|" + std::to_string(r.empty) + "|" +
                        std::to_string(r.errors) + "|" + std::to_string(r.same) + "|" +
                        std::to_string(r.differs) + "|" + r.referenceLabel + "|" + r.goldenUuid +
                        "|" + r.warning + "|" + d.contentSha256 + "|" + d.fileSha256 + "|" +
                        d.program + "|" + (d.reference ? "R" : "-") + "\n";
        for (const RecordRow& c : d.records) {
            s += std::to_string(c.slot) + " " + std::to_string(c.pinCount) + " " + c.state +
                 (c.checksumOk ? " ok " : " bad ") + c.connections + "|" + c.verdict + "|" +
                 c.missing + "|" + c.extra + "\n";
        }
        for (const Amendment& a : d.amendments) {
            s += a.uuid + " " + std::to_string(a.made) + " " + a.station + " " + a.author + " " +
                 a.field + " " + a.oldValue + " " + a.newValue + " " + a.why + "\n";
        }
        return s;
    }

    static vark::test::PgServer* server_;
    Scratch dir_;
    std::string db_;
    std::unique_ptr<SqliteArchive> station_;
};

vark::test::PgServer* Server::server_ = nullptr;

TEST_F(Server, EverythingArrivesAsTheStationKeepsIt) {
    NewRun odd = UploadRun(SampleBlock(), "SN 9", "lot\twith\\odd\nbytes \"ü\" \\N");
    odd.note = "back\\slash\r\nand\ttab";
    odd.started = 1700000000123;
    odd.ended = 1700000001999;
    const std::string first = Commit(odd);
    NewRun compared = UploadRun(ProductionRunBlock(), "SN 9", "L2");
    compared.reference = ProductionRunBlock().slots[0];
    compared.referenceLabel = "test 001";
    Commit(compared);
    NewGolden golden;
    golden.part = "P-1";
    golden.record = ProductionRunBlock().slots[0];
    golden.source = "test 001";
    golden.author = "quality";
    golden.station = "station-1";
    ASSERT_TRUE(station_->SetGolden(golden).ok());
    NewRun judged = UploadRun(ProductionRunBlock(), "SN 10", "L3");
    judged.part = "P-1";
    Commit(judged);
    // The same bytes from the same tester: a repeat.
    Commit(UploadRun(SampleBlock(), "SN 9", "again"));
    ASSERT_TRUE(
        station_->Amend(first, {{"lot", "L1"}, {"operator", "bob"}}, "typo", "q", "s").ok());
    ASSERT_TRUE(station_->Amend(first, {{"void", "1"}}, "test cable", "q", "s").ok());

    Forwarder forwarder(Options());
    const ForwardOutcome out = forwarder.ForwardNow();
    EXPECT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(out.sent, 8);  // 4 runs, 3 amendments, 1 golden reference
    ExpectServerHoldsTheStation(*station_);
    EXPECT_EQ(ServerSql("SELECT count(*) FROM golden"), "1");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM record"),
              std::to_string(2 * SampleBlock().count + 2 * ProductionRunBlock().count));
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run WHERE golden IS NOT NULL"), "1");

    // The server reads as the station does: voided and repeated runs out of
    // the default list, current values after amendments.
    auto server = ServerArchive::Open(AsReader());
    ASSERT_TRUE(server.ok());
    RunQuery q;
    const auto theirs = (*server)->List(q);
    const auto mine = station_->List(q);
    ASSERT_TRUE(theirs.ok() && mine.ok());
    ASSERT_EQ(theirs->size(), mine->size());
    for (std::size_t i = 0; i < mine->size(); ++i) {
        EXPECT_EQ((*theirs)[i].uuid, (*mine)[i].uuid);
    }
    q.lot = "L1";
    q.withVoided = true;
    EXPECT_EQ((*server)->List(q)->size(), 1u);
    EXPECT_EQ((*server)->Counts()->runs, station_->Counts()->runs);
    EXPECT_EQ((*server)->Counts()->voided, 1);
    EXPECT_EQ((*server)->Resolve(first.substr(0, 24)).value(), first);

    // Sending again adds nothing.
    Commit(UploadRun(StraightBlock(3, 8, 77), "SN1", "late"));
    const ForwardOutcome again = forwarder.ForwardNow();
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.sent, 1);
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run"), "5");
}

TEST_F(Server, StationsInsertAndReadNeverChangeReadersOnlyRead) {
    CommitRuns(2, "G");
    ASSERT_TRUE(Forwarder(Options()).ForwardNow().ok());
    struct Case {
        std::string url;
        const char* sql;
        bool allowed;
    } cases[] = {
        {AsStation(), "SELECT count(*) FROM run", true},
        {AsStation(), "UPDATE run SET lot = 'X'", false},
        {AsStation(), "DELETE FROM record", false},
        {AsStation(), "DELETE FROM amendment", false},
        {AsStation(), "TRUNCATE run CASCADE", false},
        {AsStation(), "INSERT INTO schema_version (version, program) VALUES (50, 'x')", false},
        {AsReader(), "SELECT count(*) FROM record", true},
        {AsReader(),
         "INSERT INTO run_conflict (run_uuid, digest, station) VALUES "
         "(gen_random_uuid(), repeat('a', 64), 'x')",
         false},
        {AsReader(), "UPDATE golden SET note = 'x'", false},
        // Not even the owner changes a kept row.
        {Admin(), "UPDATE run SET lot = 'X'", false},
        {Admin(), "DELETE FROM record", false},
    };
    for (const Case& c : cases) {
        auto link = PgLink::Connect(c.url, 5);
        ASSERT_TRUE(link.ok()) << link.error().message;
        const auto r = (*link)->Query(c.sql);
        EXPECT_EQ(r.ok(), c.allowed) << c.url << ": " << c.sql;
    }
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run WHERE lot = 'G'"), "2");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM record"), "10");
}

TEST_F(Server, InitIsRepeatableAndANewerSchemaIsLeftAlone) {
    const auto again = InitServer(Admin(), "test");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->before, LatestVersion("postgresql"));
    EXPECT_EQ(again->after, again->before);
    ServerSql("INSERT INTO schema_version (version, program) VALUES (99, 'future')");
    const auto newer = InitServer(Admin(), "test");
    ASSERT_FALSE(newer.ok());
    EXPECT_EQ(newer.error().kind, ErrorKind::Newer);
    EXPECT_EQ(ServerSql("SELECT count(*) FROM schema_version"),
              std::to_string(LatestVersion("postgresql") + 1));
    // A station's role cannot make the schema.
    ASSERT_TRUE(server_->CreateDatabase(db_ + "b"));
    EXPECT_FALSE(InitServer(server_->Url(db_ + "b", "station"), "test").ok());
}

TEST_F(Server, AnotherRunUnderTheSameUuidIsFlaggedNotOverwritten) {
    const auto runs = CommitRuns(3, "ORIGINAL");
    station_.reset();
    std::filesystem::copy_file(dir_ / "station.sqlite3", dir_ / "twin.sqlite3");
    {
        // The twin's copy of one run says otherwise (a restored backup edited
        // by hand, a clash of identifiers).
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "twin.sqlite3").c_str(), &db), SQLITE_OK);
        const std::string sql =
            "DROP TRIGGER run_kept_on_update; UPDATE run SET lot = 'EDITED' WHERE uuid = '" +
            runs[1] + "';";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_TRUE(Forwarder(Options()).ForwardNow().ok());
    {
        // The twin corrects its own version of the run: a correction the
        // server's run must not get.
        auto a = OpenStation("twin.sqlite3");
        ASSERT_TRUE(a->Amend(runs[1], {{"lot", "TWIN-FIX"}}, "twin's own", "q", "s").ok());
        ASSERT_TRUE(a->Amend(runs[2], {{"note", "fine"}}, "a run both hold alike", "q", "s").ok());
    }
    Forwarder twin(Options("twin.sqlite3"));
    const ForwardOutcome out = twin.ForwardNow();
    EXPECT_EQ(out.conflicts, 1);
    EXPECT_EQ(out.waiting, 0);
    const auto state = twin.State();
    ASSERT_TRUE(state.ok());
    ASSERT_EQ(state->conflictRuns.size(), 1u);
    EXPECT_EQ(state->conflictRuns[0], runs[1]);
    EXPECT_NE(WaitingText(*state).find("1 run differs from the server's copy"), std::string::npos);
    EXPECT_EQ(ServerSql("SELECT lot FROM run WHERE uuid = '" + runs[1] + "'"), "ORIGINAL");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM amendment WHERE run_uuid = '" + runs[1] + "'"), "0");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM amendment WHERE run_uuid = '" + runs[2] + "'"), "1");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run_conflict WHERE run_uuid = '" + runs[1] + "'"),
              "1");
    // The same runs sent twice are simply there once.
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run"), "3");
    EXPECT_EQ(Forwarder(Options()).State()->conflicts, 0);
}

TEST_F(Server, ARunTheServerRefusesHoldsBackOnlyItself) {
    const auto before = CommitRuns(3, "GOOD");
    const std::string bad = Commit(UploadRun(StraightBlock(4, 10, 50), "SN1", "BAD"));
    const auto after = CommitRuns(3, "GOOD", 60);
    ServerSql("ALTER TABLE run ADD CONSTRAINT no_bad_lots CHECK (lot <> 'BAD')");
    Forwarder forwarder(Options());
    ForwardOutcome out = forwarder.ForwardNow();
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.sent, 6);
    EXPECT_EQ(out.refused, 1);
    EXPECT_EQ(out.waiting, 1);
    EXPECT_NE(out.error.find("no_bad_lots"), std::string::npos) << out.error;
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run"), "6");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM record"), "30");  // no records of the refused run
    EXPECT_EQ(forwarder.State()->runs, 1);

    ServerSql("ALTER TABLE run DROP CONSTRAINT no_bad_lots");
    out = forwarder.ForwardNow();
    EXPECT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(out.sent, 1);
    ExpectServerHoldsTheStation(*station_);
}

TEST_F(Server, AServerKilledMidBatchLosesNothingAndDoublesNothing) {
    CommitRuns(30, "K");
    for (const char* stage : {"before-commit", "after-commit"}) {
        SCOPED_TRACE(stage);
        CommitRuns(20, stage, 100 + 10 * static_cast<int>(std::strlen(stage)));
        ForwarderOptions o = Options();
        o.batchSize = 7;
        std::atomic<int> batches{0};
        o.stage = [&](const char* at) {
            if (std::string(at) == stage && ++batches == 2) {
                server_->Kill();
            }
        };
        const ForwardOutcome out = Forwarder(o).ForwardNow();
        EXPECT_FALSE(out.ok());
        EXPECT_GT(out.waiting, 0);
        const auto state = Forwarder(Options()).State();
        ASSERT_TRUE(state.ok());
        ASSERT_TRUE(state->lastTry.has_value());
        EXPECT_FALSE(state->lastError.empty());
        std::string why;
        ASSERT_TRUE(server_->StartAgain(&why)) << why;
        const ForwardOutcome again = Forwarder(Options()).ForwardNow();
        EXPECT_TRUE(again.ok()) << again.error;
        ExpectServerHoldsTheStation(*station_);
    }
}

TEST_F(Server, AServerDownOrAWrongPasswordKeepsTheQueue) {
    CommitRuns(4, "D");
    ASSERT_TRUE(server_->Stop());
    Forwarder down(Options());
    ForwardOutcome out = down.ForwardNow();
    EXPECT_FALSE(out.reached);
    EXPECT_EQ(out.waiting, 4);
    EXPECT_EQ(ShortReason(out.error), "no server there") << out.error;
    EXPECT_GE(down.NextPauseMs(), 800);
    out = down.ForwardNow();
    EXPECT_GE(down.NextPauseMs(), 1600);  // growing while it fails
    std::string why;
    ASSERT_TRUE(server_->StartAgain(&why)) << why;

    ForwarderOptions withPassword = Options();
    withPassword.server = server_->Url(db_, "vark_pw");
    ::setenv("PGPASSWORD", "not-the-one", 1);
    out = Forwarder(withPassword).ForwardNow();
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(ShortReason(out.error), "wrong password") << out.error;
    EXPECT_EQ(out.error.find("not-the-one"), std::string::npos);
    EXPECT_EQ(out.waiting, 4);
    const auto state = down.State();
    EXPECT_NE(WaitingText(*state).find("(last try "), std::string::npos);
    EXPECT_NE(WaitingText(*state).find(": wrong password)"), std::string::npos);

    ::setenv("PGPASSWORD", "right-one", 1);
    out = Forwarder(withPassword).ForwardNow();
    ::unsetenv("PGPASSWORD");
    EXPECT_TRUE(out.ok()) << out.error;
    ExpectServerHoldsTheStation(*station_);
    EXPECT_EQ(ServerSql("SELECT DISTINCT sent_by FROM run"), "vark_pw");
}

// A 10-pin harness with grounds; `open` leaves a pin unconnected, `shortA`
// joins side-A pin `shortA` to side-B pin `shortB` as well.
TestRecord Harness(int open = 0, int shortA = 0, int shortB = 0) {
    RecordBuilder b(10);
    for (int i = 1; i <= 10; ++i) {
        if (i != open) {
            b.Connect(i, i);
        }
    }
    if (shortA != 0) {
        b.Connect(shortA, shortB);
    }
    return b.Grounds().Build();
}

// `good` good harnesses, then the others; `salt` makes the bytes the block's own.
RecordBlock Harnesses(int good, std::vector<TestRecord> others, int salt) {
    RecordBlock b{};
    std::vector<TestRecord> all(static_cast<std::size_t>(good), Harness());
    all.insert(all.end(), others.begin(), others.end());
    b.count = static_cast<std::uint8_t>(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        b.slots[i] = all[i];
    }
    b.slots[0].bytes[kReservedOffset] = static_cast<std::uint8_t>(salt);
    return b;
}

// "key passed/failed/not judged (runs)" per row, then the total.
std::vector<std::string> Lines(const YieldTable& t) {
    std::vector<std::string> out;
    auto line = [](const YieldRow& r) {
        return r.key + " " + std::to_string(r.passed) + "/" + std::to_string(r.failed) + "/" +
               std::to_string(r.notJudged) + " (" + std::to_string(r.runs) + ") " +
               std::to_string(r.first) + "-" + std::to_string(r.last);
    };
    for (const YieldRow& r : t.rows) {
        out.push_back(line(r));
    }
    out.push_back(line(t.total));
    return out;
}

std::vector<std::string> Lines(const Pareto& p) {
    std::vector<std::string> out{std::to_string(p.causes) + " in " +
                                 std::to_string(p.failedRecords)};
    for (const ParetoRow& r : p.rows) {
        out.push_back(std::string(CauseKindName(r.kind)) + " " + r.cause + " " +
                      std::to_string(r.count));
    }
    return out;
}

template <class T>
T Got(Result<T> r) {
    EXPECT_TRUE(r.ok()) << r.error().message;
    if (!r.ok()) {
        throw std::runtime_error(r.error().message);
    }
    return std::move(r.value());
}

// Two stations of one factory, counted by hand; each sets its own golden
// references of P-10 and supersedes them half-way:
//   station run lot part reference  records                     passed failed not judged
//   S1      1   L1  P-10 golden A1  7 good, open 3, short, empty 7      2      -
//   S1      -   L1  P-10 (a repeat of 1: left out)
//   S1      -   L1  P-10 (voided: left out)
//   S1      5   L2  -    none       3 good, empty, error         -      -      4
//   S2      3   L1  P-10 golden B1  4 good, error, 12 pins, open 4      3      -
//   S2      6   L2  P-10 golden B2  6 good, 2 open 3             2      6      -
//   S1      7   L2  P-10 its own    3 good, open 5               3      1      -
TEST_F(Server, StatisticsFromTheServerAreTheStationsTogether) {
    constexpr TimeMs kT0 = 1709625600000;  // 2024-03-05 08:00 UTC
    constexpr TimeMs kHour = 3600000;
    auto b = OpenStation("b.sqlite3");
    ASSERT_NE(b, nullptr);
    auto upload = [](const RecordBlock& block, const std::string& lot, const std::string& part,
                     const std::string& station, TimeMs at) {
        NewRun run = UploadRun(block, "SN-1", lot);
        run.part = part;
        run.station = station;
        run.operatorName = station == "S1" ? "ann" : "bob";
        run.started = at;
        run.ended = at + 60000;
        return run;
    };
    auto golden = [](const TestRecord& record, const std::string& by) {
        NewGolden g;
        g.part = "P-10";
        g.record = record;
        g.source = "test 001 of golden.vku";
        g.author = by;
        g.station = by == "quinn" ? "S1" : "S2";
        return g;
    };
    TestRecord error = Harness();
    error.bytes[0] = kPinCountError;
    const TestRecord twelve = RecordBuilder(12).Straight().Grounds().Build();

    ASSERT_TRUE(station_->SetGolden(golden(Harness(), "quinn")).ok());
    const RecordBlock b1 = Harnesses(7, {Harness(3), Harness(0, 6, 7), TestRecord{}}, 1);
    Commit(upload(b1, "L1", "P-10", "S1", kT0));
    Commit(upload(b1, "L1", "P-10", "S1", kT0 + kHour / 2));  // a repeat
    const std::string voided =
        Commit(upload(Harnesses(5, {Harness(3)}, 4), "L1", "P-10", "S1", kT0 + 2 * kHour));
    ASSERT_TRUE(station_->Amend(voided, {{"void", "1"}}, "wrong cable", "ann", "S1").ok());
    Commit(upload(Harnesses(3, {TestRecord{}, error}, 5), "L2", "", "S1", kT0 + 15 * kHour));
    ASSERT_TRUE(b->SetGolden(golden(Harness(), "rita")).ok());
    ASSERT_TRUE(b->Commit(upload(Harnesses(4, {error, twelve, Harness(3)}, 3), "L1", "P-10", "S2",
                                 kT0 + kHour))
                    .ok());
    ASSERT_TRUE(b->SetGolden(golden(Harness(3), "rita")).ok());
    ASSERT_TRUE(b->Commit(upload(Harnesses(6, {Harness(3), Harness(3)}, 6), "L2", "P-10", "S2",
                                 kT0 + 17 * kHour))
                    .ok());
    NewRun own = upload(Harnesses(3, {Harness(5)}, 7), "L2", "P-10", "S1", kT0 + 18 * kHour);
    own.reference = Harness();
    own.referenceLabel = "test 001";
    Commit(own);
    // A golden reference at S1 after everything: no run was compared with it.
    ASSERT_TRUE(station_->SetGolden(golden(Harness(5), "quinn")).ok());

    ASSERT_TRUE(Forwarder(Options()).ForwardNow().ok());
    ASSERT_TRUE(Forwarder(Options("b.sqlite3")).ForwardNow().ok());
    auto opened = ServerArchive::Open(AsReader());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ServerArchive& server = **opened;

    // The union of the stations' rows, against the server's, for every
    // grouping and narrowing.
    auto both = [&](auto read) {
        auto rows = Got(read(static_cast<StatisticsSource&>(*station_)));
        auto more = Got(read(static_cast<StatisticsSource&>(*b)));
        rows.insert(rows.end(), more.begin(), more.end());
        return std::make_pair(rows, Got(read(static_cast<StatisticsSource&>(server))));
    };
    RunQuery all, l1, s2, since;
    l1.lot = "L1";
    s2.station = "S2";
    since.since = kT0 + 16 * kHour;
    for (const RunQuery& q : {all, l1, s2, since}) {
        const auto [local, remote] = both([&](StatisticsSource& s) { return s.CountedRuns(q); });
        for (const auto by : {YieldGrouping::Lot, YieldGrouping::Part, YieldGrouping::Station,
                              YieldGrouping::Operator, YieldGrouping::Day, YieldGrouping::Run}) {
            EXPECT_EQ(Lines(Yields(remote, by)), Lines(Yields(local, by)))
                << GroupingName(by) << " " << q.lot << q.station;
        }
        const auto [failedHere, failedThere] =
            both([&](StatisticsSource& s) { return s.FailedRecords(q); });
        EXPECT_EQ(Lines(FailurePareto(failedThere)), Lines(FailurePareto(failedHere)))
            << q.lot << q.station;
    }
    const YieldTable byLot = Yields(Got(server.CountedRuns(all)), YieldGrouping::Lot);
    ASSERT_EQ(byLot.rows.size(), 2u);
    const auto lines = Lines(byLot);
    EXPECT_EQ(lines[0].rfind("L1 11/5/0 (2) ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("L2 5/7/4 (3) ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(" 16/12/4 (5) ", 0), 0u) << lines[2];
    EXPECT_EQ(
        Lines(FailurePareto(Got(server.FailedRecords(all)))),
        (std::vector<std::string>{"12 in 12", "extra extra A03-B03 6", "missing missing A03-B03 2",
                                  "error error 1", "extra extra A06-B07 1",
                                  "missing missing A05-B05 1", "pin-count other pin count 12 1"}));

    // Golden references of the whole factory, newest first, each superseded
    // by the next one set anywhere.
    const auto goldens = Got(server.Goldens("P-10"));
    ASSERT_EQ(goldens.size(), 4u);
    EXPECT_EQ(goldens[0].author, "quinn");
    EXPECT_TRUE(goldens[0].supersededBy.empty());
    for (std::size_t i = 1; i < goldens.size(); ++i) {
        EXPECT_EQ(goldens[i].supersededBy, goldens[i - 1].uuid);
    }
    EXPECT_EQ(goldens[3].record.bytes[1], Harness().bytes[1]);
    EXPECT_EQ(Got(server.Goldens("")).size(), 4u);
    EXPECT_TRUE(Got(server.Goldens("P-11")).empty());

    // The lot as its report shows it: both stations' goldens, each with its run.
    const LotSummary lot = Got(GatherLot(server, server, "L1"));
    EXPECT_EQ(lot.runs, 2);
    EXPECT_EQ(lot.voided, 1);
    EXPECT_EQ(lot.repeats, 1);
    EXPECT_EQ(lot.stations, (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(lot.totals.passed, 11);
    EXPECT_EQ(lot.totals.failed, 5);
    ASSERT_EQ(lot.references.size(), 2u);
    EXPECT_EQ(lot.references[0].golden->author, "quinn");
    EXPECT_EQ(lot.references[1].golden->author, "rita");
    EXPECT_EQ(lot.references[1].golden->uuid, goldens[2].uuid);
    EXPECT_EQ(lot.failed.size(), 5u);
    EXPECT_EQ(GatherLot(server, server, "L9").error().kind, ErrorKind::NotFound);
}

// TLS with sslmode=verify-full: the server's certificate signed by the
// authority the station names, for the host it connects to, or refused.
TEST(ServerTls, VerifiedCertificatesOnlyAndTheQueueKeptOtherwise) {
    std::string why;
    vark::test::PgServer::Options tls;
    tls.tls = true;
    auto server = vark::test::PgServer::Start(why, tls);
    ASSERT_NE(server, nullptr) << why;
    ASSERT_TRUE(server->CreateDatabase("tls"));
    ASSERT_TRUE(InitServer(server->Url("tls"), "test").ok());
    Scratch dir;
    const std::string archive = (dir / "station.sqlite3").string();
    {
        auto a = SqliteArchive::Open(archive);
        ASSERT_TRUE(a.ok());
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE((*a)->Commit(UploadRun(StraightBlock(2, 10, i))).ok());
        }
    }
    auto forward = [&](const std::string& url) {
        ForwarderOptions o;
        o.archive = archive;
        o.server = url;
        o.connectTimeoutSeconds = 5;
        return Forwarder(o).ForwardNow();
    };
    const std::string rightHost = server->TlsUrl("tls", server->RootCert(), "station");
    struct Case {
        std::string url;
        const char* reason;
    } refused[] = {
        {server->TlsUrl("tls", server->WrongRootCert(), "station"),
         "the server's certificate was refused"},
        {std::regex_replace(rightHost, std::regex("127\\.0\\.0\\.1"), "localhost"),
         "the server's certificate names another host"},
    };
    for (const Case& c : refused) {
        const ForwardOutcome out = forward(c.url);
        EXPECT_FALSE(out.reached) << c.url;
        EXPECT_EQ(ShortReason(out.error), c.reason) << out.error;
        EXPECT_EQ(out.waiting, 3);
    }
    const ForwardOutcome out = forward(rightHost);
    EXPECT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(out.sent, 3);
    std::string runs;
    ASSERT_TRUE(server->Sql("tls", "SELECT count(*) FROM run", &runs));
    EXPECT_EQ(runs, "3\n");
}

}  // namespace
}  // namespace vark::archive
