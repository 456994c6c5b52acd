// Stations as vark-cli processes, each with an archive of its own, forwarding
// to a private PostgreSQL server: several at once, killed in the middle, the
// server killed in the middle or away, reading the whole factory back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "archive_cli_fixture.h"
#include "testing/pg_server.h"
#include "testing/process.h"
#include "testing/sim_process.h"
#include "tests/support/new_process.h"

namespace vark::test {
namespace {

namespace fs = std::filesystem;

class Stations : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        server_ = PgServer::Start(why).release();
        ASSERT_NE(server_, nullptr) << why;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        static int n = 0;
        db_ = "plant" + std::to_string(++n);
        ASSERT_TRUE(server_->CreateDatabase(db_));
        const Ran init = Cli("archive server-init " + ShellQuote(server_->Url(db_)));
        ASSERT_EQ(init.status, 0) << init.err;
        fs::create_directories(dir_.path() / "config" / "vark-u");
    }

    std::string Env() const {
        return "XDG_DATA_HOME=" + ShellQuote((dir_.path() / "data").string()) +
               " XDG_CONFIG_HOME=" + ShellQuote((dir_.path() / "config").string()) +
               " VARK_ARCHIVE= VARK_ARCHIVE_SERVER=" + ShellQuote(server_->Url(db_, "station"));
    }
    std::string Archive(int station) const {
        return (dir_.path() / ("station" + std::to_string(station) + ".sqlite3")).string();
    }

    Ran Cli(const std::string& args, const std::string& prefix = "") {
        static int n = 0;
        const fs::path out = dir_.path() / ("out" + std::to_string(++n));
        const fs::path err = dir_.path() / ("err" + std::to_string(n));
        const std::string cmd = "cd " + ShellQuote(dir_.path().string()) + " && " + Env() + " " +
                                prefix + " " + VARK_CLI_PATH + " " + args + " >" +
                                ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Read(out), Read(err)};
    }

    // `count` runs of distinct bytes archived at `station`, lot `lot`.
    void Import(int station, int count, const std::string& lot) {
        std::string files;
        for (int i = 0; i < count; ++i) {
            const fs::path p = dir_.path() / ("s" + std::to_string(station) + "-" + lot + "-" +
                                              std::to_string(i) + ".vku");
            // Bytes of their own: a file the archive holds already adds no run.
            ASSERT_EQ(WriteRecordFile(p, Distinct(seed_++, 5 + i % 3)), FileStatus::Ok);
            files += " " + ShellQuote(p.string());
        }
        const Ran r = Cli("archive import --archive " + ShellQuote(Archive(station)) + " --lot " +
                          lot + files);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string ServerSql(const std::string& sql) {
        std::string out, why;
        EXPECT_TRUE(server_->Sql(db_, sql, &out, &why)) << why;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    std::vector<std::string> LocalRuns(int station) {
        const Ran r = Cli("archive list --format csv --voided --repeats --archive " +
                          ShellQuote(Archive(station)));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out;
        static const std::regex kUuid("^\"([0-9a-f-]{36})\"");
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, kUuid)) {
                out.push_back(m[1]);
            }
        }
        return out;
    }

    // Every run of the station exactly once on the server; the first and
    // the last shown and exported there as at the station.
    void ExpectOnServerOnce(int station) {
        const auto runs = LocalRuns(station);
        ASSERT_FALSE(runs.empty());
        std::string list;
        for (const std::string& run : runs) {
            list += std::string(list.empty() ? "" : ",") + "'" + run + "'";
        }
        EXPECT_EQ(ServerSql("SELECT count(*) FROM run WHERE uuid IN (" + list + ")"),
                  std::to_string(runs.size()));
        EXPECT_EQ(ServerSql("SELECT count(*) FROM record r JOIN run n ON n.uuid = r.run_uuid "
                            "WHERE n.uuid IN (" +
                            list + ") GROUP BY r.run_uuid, r.slot HAVING count(*) > 1"),
                  "");
        const std::string reader = "--server=" + ShellQuote(server_->Url(db_, "reader"));
        for (const std::string& run : {runs.front(), runs.back()}) {
            const Ran mine = Cli("archive show " + run + " --archive " + Archive(station));
            const Ran theirs = Cli("archive show " + run + " " + reader);
            EXPECT_EQ(theirs.status, 0) << theirs.err;
            EXPECT_EQ(theirs.out, mine.out);
            const std::string a = (dir_.path() / "a.vku").string();
            const std::string b = (dir_.path() / "b.vku").string();
            ASSERT_EQ(
                Cli("archive export " + run + " -o " + a + " --archive " + Archive(station)).status,
                0);
            ASSERT_EQ(Cli("archive export " + run + " -o " + b + " " + reader).status, 0);
            EXPECT_EQ(Read(b), Read(a));
        }
    }

    // vark-cli started beside the test; its standard error in `err`.
    std::unique_ptr<StartedProgram> Start(const std::vector<std::string>& args, const fs::path& err,
                                          const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{VARK_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment{
            "VARK_ARCHIVE_SERVER=" + server_->Url(db_, "station"),
            "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()};
        environment.insert(environment.end(), env.begin(), env.end());
        std::ofstream(err).flush();
        return StartProgram(argv, {}, {(dir_.path() / "ignored").string(), err.string()},
                            environment);
    }

    static bool WaitFor(const fs::path& file, const std::string& text, int ms = 30000) {
        for (int i = 0; i < ms / 20; ++i) {
            if (Read(file).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static PgServer* server_;
    int seed_ = 0;
    TempDir dir_;
    std::string db_;
};

PgServer* Stations::server_ = nullptr;

TEST_F(Stations, SeveralForwardingAtOnceEachRunOnce) {
    for (const int stations : {2, 5}) {
        SCOPED_TRACE(stations);
        const int first = stations == 2 ? 1 : 3;
        for (int s = first; s < first + stations; ++s) {
            Import(s, 12, "LOT" + std::to_string(stations));
        }
        std::vector<std::unique_ptr<StartedProgram>> running;
        for (int s = first; s < first + stations; ++s) {
            running.push_back(Start({"archive", "forward", "--archive", Archive(s)},
                                    dir_.path() / ("forward" + std::to_string(s))));
            ASSERT_TRUE(running.back());
        }
        for (auto& p : running) {
            EXPECT_EQ(p->Wait(60000), 0);
        }
        for (int s = first; s < first + stations; ++s) {
            ExpectOnServerOnce(s);
            const Ran status = Cli("archive status --archive " + Archive(s));
            EXPECT_NE(status.out.find("0 runs waiting for the server (last try "),
                      std::string::npos)
                << status.out;
        }
        // The factory as one list: every station's runs of the lot.
        const Ran list = Cli("archive list --server --lot LOT" + std::to_string(stations) +
                             " --format csv --archive " + Archive(first));
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1 + 12 * stations);
    }
}

TEST_F(Stations, AStationKilledMidForwardSendsTheRestLater) {
    Import(1, 10, "KILL");
    for (const char* stage : {"before-commit", "after-commit"}) {
        SCOPED_TRACE(stage);
        Import(1, 3, std::string("K") + stage);
        const fs::path err = dir_.path() / (std::string("held-") + stage);
        auto held = Start({"archive", "forward", "--archive", Archive(1)}, err,
                          {"VARK_TEST_HOLD_FORWARD=" + std::string(stage) + ":30000"});
        ASSERT_TRUE(held);
        ASSERT_TRUE(WaitFor(err, "holding the batch at")) << Read(err);
        held->Stop();  // SIGKILL
        const Ran status = Cli("archive status --archive " + Archive(1));
        const std::string waiting = std::string(stage) == "before-commit" ? "13" : "3";
        EXPECT_NE(status.out.find("\n" + waiting + " runs waiting for the server"),
                  std::string::npos)
            << status.out;
        const Ran again = Cli("archive forward --archive " + Archive(1));
        EXPECT_EQ(again.status, 0) << again.err;
        ExpectOnServerOnce(1);
    }
}

TEST_F(Stations, AServerKilledMidBatchIsCaughtUpAfterItsRestart) {
    Import(1, 8, "CRASH");
    const fs::path err = dir_.path() / "held";
    auto held = Start({"archive", "forward", "--archive", Archive(1)}, err,
                      {"VARK_TEST_HOLD_FORWARD=before-commit:1500"});
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitFor(err, "holding the batch at")) << Read(err);
    server_->Kill();
    EXPECT_EQ(held->Wait(30000), 1);
    EXPECT_NE(Read(err).find("not all sent"), std::string::npos) << Read(err);
    const Ran status = Cli("archive status --archive " + Archive(1));
    EXPECT_NE(status.out.find("8 runs waiting for the server (last try "), std::string::npos)
        << status.out;
    const Ran down = Cli("archive forward --archive " + Archive(1));
    EXPECT_EQ(down.status, 1);
    std::string why;
    ASSERT_TRUE(server_->StartAgain(&why)) << why;
    const Ran again = Cli("archive forward --archive " + Archive(1));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("sent 8 to the server"), std::string::npos) << again.out;
    ExpectOnServerOnce(1);
}

// Two stations' runs of one lot, each station judging them with its own
// golden reference: 14 passed and 6 failed (10 causes) in each production
// run; a run without a part is not judged.
TEST_F(Stations, YieldFailuresAndTheLotReportFromTheWholeFactory) {
    auto file = [&](int seed) {
        const fs::path p = dir_.path() / ("production" + std::to_string(seed) + ".vku");
        EXPECT_EQ(WriteRecordFile(p, ProductionRun(seed)), FileStatus::Ok);
        return ShellQuote(p.string());
    };
    for (const int station : {1, 2}) {
        const std::string archive = " --archive " + ShellQuote(Archive(station));
        ASSERT_EQ(Cli("archive golden set --part H-10 --by quinn" + archive + " " +
                      file(10 * station) + ":1")
                      .status,
                  0);
        Ran r = Cli("archive import --lot F1 --part H-10" + archive + " " + file(10 * station + 1) +
                    (station == 1 ? " " + file(10 * station + 2) : ""));
        ASSERT_EQ(r.status, 0) << r.err;
        r = Cli("archive import --lot F2" + archive + " " + file(10 * station + 3));
        ASSERT_EQ(r.status, 0) << r.err;
        r = Cli("archive forward" + archive);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string reader = " --server=" + ShellQuote(server_->Url(db_, "reader"));
    const std::string local = " --archive " + ShellQuote(Archive(1));
    auto json = [](int runs, int counted, int passed, int failed, int notJudged,
                   const char* yield) {
        return "\"runs\": " + std::to_string(runs) + ", \"counted\": " + std::to_string(counted) +
               ", \"passed\": " + std::to_string(passed) +
               ", \"failed\": " + std::to_string(failed) +
               ", \"notJudged\": " + std::to_string(notJudged) + ", \"yield\": " + yield + "}";
    };
    struct Case {
        std::string args;
        std::vector<std::string> has;
    } cases[] = {
        {"archive yield --format json" + reader,
         {"{\"key\": \"F1\", ", json(3, 60, 42, 18, 0, "0.7000"), "{\"key\": \"F2\", ",
          json(2, 0, 0, 0, 40, "null"), "\"total\": {", json(5, 60, 42, 18, 40, "0.7000")}},
        {"archive yield --by part --format json --server" + local,
         {"{\"key\": \"H-10\", ", json(3, 60, 42, 18, 0, "0.7000")}},
        // The station alone: what it holds, and the fallback said.
        {"archive yield --format json" + local, {json(3, 40, 28, 12, 20, "0.7000")}},
        {"archive failures --lot F1 --format json" + reader,
         {"\"failedRecords\": 18,\n  \"causes\": 30,",
          "{\"cause\": \"other pin count 12\", \"kind\": \"pin-count\", \"count\": 3, "}},
        {"archive failures --lot F1 --format json" + local, {"\"failedRecords\": 12,"}},
    };
    for (const Case& c : cases) {
        const Ran r = Cli(c.args);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        for (const std::string& s : c.has) {
            EXPECT_NE(r.out.find(s), std::string::npos) << c.args << ": " << s << "\n" << r.out;
        }
    }

    // Without the server: the station's numbers, and why.
    const std::string nowhere =
        " --server=" + ShellQuote("postgresql:///none?host=" + (dir_.path() / "no").string());
    Ran r = Cli("archive yield --format json" + nowhere + local);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("reading this station's archive instead"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(json(3, 40, 28, 12, 20, "0.7000")), std::string::npos) << r.out;

    r = Cli("archive report --lot F1 -o lot.pdf" + reader + local);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "report of lot F1 written to lot.pdf\n");
    const auto text =
        RunShell("pdftotext " + ShellQuote((dir_.path() / "lot.pdf").string()) + " -");
    ASSERT_EQ(text.status, 0);
    for (const char* s : {"VARK-u Lot Report", "F1", "H-10", "3 counted", "60", "42", "18",
                          "70.0 %", "30 causes in 18 failed records", "Failed records (18)"}) {
        EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;
    }
    r = Cli("archive report --lot F9 -o nine.pdf" + reader + local);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_.path() / "nine.pdf"));
}

TEST_F(Stations, WithoutTheServerReadingFallsBackAndSaysSo) {
    Import(1, 2, "AWAY");
    const std::string nowhere =
        "--server=" + ShellQuote("postgresql:///none?host=" + (dir_.path() / "no").string());
    const Ran list = Cli("archive list " + nowhere + " --archive " + Archive(1));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.err.find("reading this station's archive instead"), std::string::npos);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3);
    const Ran forward = Cli("archive forward --archive " + Archive(1) + " --server " +
                            ShellQuote("postgresql:///none?host=" + (dir_.path() / "no").string()));
    EXPECT_EQ(forward.status, 1);
    EXPECT_NE(forward.out.find("2 runs waiting for the server (last try "), std::string::npos)
        << forward.out;
    // A password on the command line is refused, and not repeated.
    const Ran secret = Cli("archive forward --archive " + Archive(1) +
                           " --server postgresql://ann:hunter22@localhost/x");
    EXPECT_EQ(secret.status, 1);
    EXPECT_EQ((secret.out + secret.err).find("hunter22"), std::string::npos);
    EXPECT_NE(secret.err.find("password file"), std::string::npos);
    // Nor does the settings file carry one.
    std::ofstream(dir_.path() / "config" / "vark-u" / "vark-u.conf")
        << "[General]\nserver=\"host=x password=hunter22\"\n";
    const Ran settings =
        Cli("archive status --archive " + Archive(1), "env -u VARK_ARCHIVE_SERVER");
    EXPECT_EQ(settings.status, 1);
    EXPECT_EQ((settings.out + settings.err).find("hunter22"), std::string::npos);
}

TEST_F(Stations, AnUploadTriesOnceAndLeavesTheRestForLater) {
    const std::string archive = "--archive " + ShellQuote(Archive(1));
    {
        SimProcess sim({"--fast", "--records", "30"});
        const Ran r = Cli("upload --port " + sim.device() + " --lot UP " + archive);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("sent to the server"), std::string::npos) << r.out;
    }
    EXPECT_EQ(ServerSql("SELECT count(*) FROM run WHERE lot = 'UP'"), "1");
    EXPECT_EQ(ServerSql("SELECT count(*) FROM record"), "30");
    ASSERT_TRUE(server_->Stop());
    {
        SimProcess sim({"--fast", "--records", "12"});
        const Ran r = Cli("upload --port " + sim.device() + " --lot UP2 " + archive);
        // Archived all the same; the server's absence is said, not failed.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("archived as run"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 run waiting for the server (last try "), std::string::npos)
            << r.out;
    }
    std::string why;
    ASSERT_TRUE(server_->StartAgain(&why)) << why;
    EXPECT_EQ(Cli("archive forward " + archive).status, 0);
    ExpectOnServerOnce(1);
}

TEST_F(Stations, AnArchiveFromBeforeTheServerSendsItsHistory) {
    Import(1, 4, "OLD");
    {
        // As the version before the outbox left it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Archive(1).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "DROP TABLE outbox_done; DROP TABLE forward_try; DROP TABLE "
                               "outbox; DELETE FROM schema_version WHERE version = 4",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const Ran status = Cli("archive status --archive " + ShellQuote(Archive(1)));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("written by an earlier version"), std::string::npos) << status.out;
    const Ran forward = Cli("archive forward --archive " + ShellQuote(Archive(1)));
    EXPECT_EQ(forward.status, 0) << forward.err;
    EXPECT_NE(forward.out.find("sent 4 to the server"), std::string::npos) << forward.out;
    ExpectOnServerOnce(1);
}

}  // namespace
}  // namespace vark::test
