/*
 * Drives the testorvek-cli front end end to end. Most tests call cli::Run in-process through the
 * Cli fixture: they pass argument words, capture the output and error streams, and use an
 * Environment whose settings directory is a fresh temporary folder; then they check the exit
 * status and the text. Peers come in three kinds: ScriptedServer loopback scripts, RefusedPort for
 * refused connections, and the sim::SimServer simulator. Reports and generated files are read back
 * by python3, and HTML also by headless Chromium. Some tests run the built binary through popen or
 * fork and exec, to see real exit statuses, descriptor limits and a SIGKILL mid-run. Where nothing
 * may have been sent, a probe connection afterwards must be the server's only accepted one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <variant>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "result_text.h"
#include "codec/codec.h"
#include "request/assembly.h"
#include "request/catalogue.h"
#include "results/http_message.h"
#include "testorvek-cli/cli.h"
#include "gbk_text.h"
#include "journal/journal.h"
#include "hostile_files.h"
#include "load/load_plan.h"
#include "results/return_codes.h"
#include "sets/request_set.h"
#include "sets/set_runner.h"
#include "testorvek-cli/load_html.h"
#include "transport/response_reader.h"
#include "loopback_record.h"
#include "scripted_server.h"
#include "orvek-sim/sim_server.h"
#include "settings/settings.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::testing;

// Screen columns of the widest line of UTF-8 text: a Chinese character takes
// two, as its two bytes of code page 936 do.
std::size_t WidestLine(const std::string& utf8) {
    // Width is counted in code page 936 bytes per line, so ASCII takes one column and a Chinese
    // character two. For example, "ab现" gives 1 + 1 + 2 = 4. The widest line wins, and empty text
    // gives 0.
    std::size_t widest = 0;
    std::istringstream lines(utf8);
    for (std::string line; std::getline(lines, line);) widest = std::max(widest, Utf8ToGbkText(line).size());
    return widest;
}
namespace fs = std::filesystem;

// One in-process run of the CLI: its return value and everything written to its two streams.
struct Result {
    int status;
    std::string out, err;
};

// Each test gets a directory of its own, and the environment's settings directory points into it.
// Settings read or saved by a test therefore never touch another test's, and every file is removed
// with the fixture.
class Cli : public ::testing::Test {
protected:
    // Members are built in declaration order before SetUp runs, so dir_ already refers to the
    // created directory here.
    void SetUp() override { environment_.settingsDirectory = dir_; }

    // Prepends the program name as argv[0], as a real main would receive it. The argv pointers
    // point into the strings of `words`, which lives until cli::Run returns. The output and error
    // streams are fresh for every call, so one run's text never leaks into the next.
    Result Run(std::vector<std::string> words) const {
        words.insert(words.begin(), "testorvek-cli");
        std::vector<const char*> argv;
        for (const auto& word : words) argv.push_back(word.c_str());
        std::ostringstream out, err;
        // The exit status is whatever cli::Run returns; the tests compare it with the kExit
        // constants, and the usage value is 64 when the binary is run for real.
        const int status = cli::Run(static_cast<int>(argv.size()), argv.data(), out, err, environment_);
        return {status, out.str(), err.str()};
    }

    // This must stay declared before dir_: dir_ is a reference bound to this object's path during
    // member initialisation, and a reordering would bind it to an unconstructed object.
    TemporaryDirectory directory_{"orvek-cli"};
    const fs::path& dir_ = directory_.path();
    cli::Environment environment_;
};

// The default output is UTF-8 text with LF line ends. The payload carries the given PID and CID
// followed by the sample's fixed tracking number and signature fields.
TEST_F(Cli, SamplePrintsTheOperationsPayload) {
    const Result result = Run({"sample", "--family", "general", "--op", "3", "--pid", "P01", "--cid", "现金"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, 11), "<OP>3</OP>\n");
    EXPECT_NE(result.out.find("\n<PID>P01</PID>\n<CID>现金</CID>\n<NUM>TS1234567890CN</NUM>\n<SIGN>草签</SIGN>\n"),
              std::string::npos)
        << result.out;
    // By position, and as raw code page 936 bytes with CR LF.
    const Result raw = Run({"sample", "--family", "bag", "--op", "11", "--pid", "P9", "--raw"});
    // With --raw the output is compared byte for byte, line ends included.
    EXPECT_EQ(raw.out, "<KIND>B</KIND>\r\n<PID>P9</PID>\r\n<AWB>112-5678911</AWB>\n");
    const Result scan = Run({"sample", "--family", "scan", "--op", "1", "--raw"});
    // --raw prints code page 936 bytes, so the expected UTF-8 literal is converted with Gbk before
    // searching.
    EXPECT_NE(scan.out.find(Gbk("<NEXTSTATION>苏州</NEXTSTATION>")), std::string::npos);
}

TEST_F(Cli, PreviewShowsSignatureAndBodyAsTreatData) {
    const Result result = Run({"preview", "--family", "scan", "--op", "0", "--api", "std", "--key", "k", "--raw"});
    ASSERT_EQ(result.status, 0) << result.err;
    // "MD5: " is five characters, and a hex MD5 digest is 32, so this picks out the printed
    // signature.
    const std::string signature = result.out.substr(5, 32);
    EXPECT_EQ(result.out.substr(0, 5), "MD5: ");
    // The body is a form field whose XML is percent-encoded with lower-case hex: '<' becomes %3c
    // and '/' becomes %2f. The same printed signature must reappear inside the encoded MD5
    // element.
    EXPECT_NE(result.out.find("\n[POST Data]:\r\ncdata=%3cKIND%3e0%3c%2fKIND%3e"), std::string::npos);
    EXPECT_NE(result.out.find("%3cMD5%3e" + signature + "%3c%2fMD5%3e"), std::string::npos);
}

TEST_F(Cli, SendSendsWhatTheDialogAssemblesAndLogsItsStages) {
    // Reads one request, answers with a one-byte body "1" whose Content-Length matches, then
    // closes in order.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1"), Close()});
    const std::string payloadFile = (dir_ / "payload.xml").string();
    // The file has two leading blanks and a trailing CR LF. The expected request further down has
    // both trimmed and the text converted from UTF-8 to code page 936.
    std::ofstream(payloadFile, std::ios::binary) << "  <OP>0</OP>\r\n<PID>中</PID>\r\n";  // UTF-8 file
    const Result result = Run({"send", "--host", "127.0.0.1", "--port", std::to_string(server.port()), "--key",
                               "secret", "--api", "raw", "--payload", payloadFile, "--input-charset", "utf-8"});
    // Join waits until the script has played, so received() below holds the whole request rather
    // than a part still being read.
    server.Join();
    EXPECT_EQ(result.status, kExitSuccess) << result.err;
    // The expected bytes come from the same assembly function with the key, trimmed payload and
    // host from the command line. The server must have received exactly its header followed by its
    // body.
    const auto request = AssembleRequest(GbkText("secret"), GbkText(Gbk("<OP>0</OP>\r\n<PID>中</PID>")), CharsetNumber(0), ApiNumber(2), FamilyNumber(0), GbkText("127.0.0.1"));
    EXPECT_EQ(server.received(), request->header + request->body);
    // The first stage line names the address actually connected to, with the server's ephemeral
    // port.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "连接=>>>127.0.0.1:" + std::to_string(server.port()) + "...");
    // The logged payload is shown with LF line ends, and the signature element follows the last
    // line directly.
    EXPECT_NE(result.out.find("\n发送=>>>POST数据:\n<OP>0</OP>\n<PID>中</PID><MD5>"), std::string::npos) << result.out;
    // The run ends with the answer body "1", a line holding one blank, and the success message.
    const std::string ending = "\n1\n \n数据提交成功！\n";
    EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending);
}

// Blanks around --host are dropped both for connecting and in the Host header line of the request.
TEST_F(Cli, SendTrimsTheHostAsTheDialogDoes) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    // Only the host is given; the key, API type and family all fall back to the fixture's empty
    // settings defaults.
    const Result result = Run({"send", "--host", " 127.0.0.1 ", "--port", std::to_string(server.port())});
    server.Join();
    EXPECT_EQ(result.status, kExitSuccess) << result.out;
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_NE(server.received().find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << server.received();
}

TEST_F(Cli, SendExitStatusFollowsTheOutcome) {
    RefusedPort refused;
    // Each reply maps to an exit status and the text the output must end with. Codes are explained
    // with the bag family's table, because every send below uses --family bag.
    const struct {
        std::string reply;
        int status;
        std::string ending;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n7 rows", kExitSuccess, "数据提交成功！\n"},
        {"HTTP/1.0 200 OK\r\n\r\n-2", kExitPlatformFailure, "数据提交失败，原因:\n记录不存在，不能操作\n"},
        // No result code at all: the platform never said anything.
        {"HTTP/1.0 200 OK\r\n\r\n", kExitTransportFailure,
         "数据提交失败，原因:\n未知错误！\ntestorvek-cli: the answer carried no result code\n"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", kExitTransportFailure, "失败响应头:\nHTTP/1.1 404 Not Found\n\n"},
    };
    for (const auto& c : cases) {
        // Each case needs a server of its own, because a ScriptedServer with the default count
        // plays its script on one connection only.
        ScriptedServer server({ReadRequest(), Send(c.reply), Close()});
        const Result result = Run({"send", "--family", "bag", "--port", std::to_string(server.port())});
        EXPECT_EQ(result.status, c.status) << c.reply;
        // The std::min keeps substr's start inside the string. For example, output of 10 bytes
        // against a 20-byte ending gives substr(0), so the whole output is compared and fails
        // cleanly instead of throwing.
        EXPECT_EQ(result.out.substr(result.out.size() - std::min(result.out.size(), c.ending.size())), c.ending);
    }
    // Nothing listens on the reserved port, so the connection is refused. That is a transport
    // failure with the window's connection message.
    const Result refusedResult = Run({"send", "--port", std::to_string(refused.port())});
    EXPECT_EQ(refusedResult.status, kExitTransportFailure);
    EXPECT_NE(refusedResult.out.find("连接服务器失败!"), std::string::npos);
}

// With stdoutIsTerminal set, each stage line is prefixed with "[" and its elapsed time in ms. The
// two finds check the first stage and the last.
TEST_F(Cli, StageLinesCarryTheirTimeOnATerminal) {
    environment_.stdoutIsTerminal = true;
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    const Result result = Run({"send", "--port", std::to_string(server.port())});
    EXPECT_EQ(result.out.substr(0, 1), "[");
    EXPECT_NE(result.out.find(" ms] 连接=>>>"), std::string::npos);
    EXPECT_NE(result.out.find(" ms] 数据提交成功！"), std::string::npos);
}

// Port, API type and PID come only from the settings file saved in the fixture's directory. The
// command line names just the family, so the request can only be right if the defaults were read.
TEST_F(Cli, FormDefaultsComeFromTheSettingsFile) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    SavedSettings saved;
    saved.port = server.port();
    saved.apiType = ApiNumber(1);
    saved.pid = GbkText("P77");
    ASSERT_EQ(SaveSettingsFile(SettingsPath(dir_), saved), SaveOutcome::kSaved);
    // The settings port is the scripted server's, so success here means the settings file was
    // found through environment_.settingsDirectory.
    EXPECT_EQ(Run({"send", "--family", "scan"}).status, kExitSuccess);
    server.Join();
    // Forty-five characters: the 44-byte request line "POST /cgi-bin/Orvek.dll?RirScannv HTTP/1.0"
    // with its CR LF, plus the first letter of the next header. The query reflects the saved API
    // type and the scan family.
    EXPECT_EQ(server.received().substr(0, 45), "POST /cgi-bin/Orvek.dll?RirScannv HTTP/1.0\r\nA");
    EXPECT_NE(server.received().find("%3cPID%3eP77%3c%2fPID%3e"), std::string::npos);
    // --settings names another file.
    EXPECT_EQ(Run({"sample", "--family", "scan", "--settings", (dir_ / "none.ini").string()}).out.find("P77"),
              std::string::npos);
}

// The simulator is started with default options and an ephemeral port. Start's result must succeed
// before its port can be used.
TEST_F(Cli, RunAllAgainstTheSimulatorWithAJUnitReport) {
    sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(simulator.Start(), error)) << error;
    const std::string report = (dir_ / "report.xml").string();
    const Result result =
        Run({"run-all", "--port", std::to_string(simulator.port()), "--pid", "P01", "--junit", report});
    EXPECT_EQ(result.status, kExitPlatformFailure);  // the placeholders and reserved operations are refused
    // A table row is made of family, operation with its label, and the result code in fixed-width
    // columns.
    EXPECT_NE(result.out.find("scan     4-异常                     -3"), std::string::npos) << result.out;
    // Every catalogued operation of the three families is sent once, and every one is counted as
    // either succeeded or refused or unanswered.
    EXPECT_NE(result.out.find("41 requests: 31 succeeded, 10 refused or unanswered"), std::string::npos);
    // Chinese labels count two columns each through WidestLine, and the whole table must fit a
    // terminal of 80 columns.
    EXPECT_LE(WidestLine(result.out), 80u) << result.out;

    // A real XML parser reads the report.
    const std::string check =
        "python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
        "cases = r.findall('./testsuite/testcase'); bad = [c for c in cases if c.find('failure') is not None]; "
        "print(len(cases), len(bad), bad[0].get('classname'), bad[0].get('name'), bad[0].find('failure').get('message'))\" " +
        report;
    // The python3 one-liner prints the number of testcases, the number with a failure, and the
    // first failing case's classname, name and message. The command is quoted with double quotes
    // for the shell, so the script uses only single quotes.
    FILE* pipe = popen(check.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose gives the shell's exit status; 0 means the report parsed and the indexing found a
    // failing case.
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "41 10 RirTrans I-... -10 <OP>数据错误\n");

    // Everything accepted: exit 0; one family only.
    sim::SimOptions accepting;
    // Every answer carries the same forced code. This run expects exit 0, so that code counts as
    // accepted for every operation.
    accepting.forceCode = 5;
    sim::SimServer yes(accepting, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    ASSERT_TRUE(Succeeded(yes.Start(), error)) << error;
    // --family restricts run-all to the bag family's operations alone.
    const Result all = Run({"run-all", "--family", "bag", "--port", std::to_string(yes.port())});
    EXPECT_EQ(all.status, kExitSuccess);
    EXPECT_NE(all.out.find("13 requests: 13 succeeded, 0 refused or unanswered"), std::string::npos);
}

TEST_F(Cli, RunAllWithoutAServerIsATransportFailure) {
    RefusedPort refused;
    // All seven scan operations go to a port that refuses. None is answered, so the exit is a
    // transport failure rather than a platform one.
    const Result result = Run({"run-all", "--family", "scan", "--port", std::to_string(refused.port())});
    EXPECT_EQ(result.status, kExitTransportFailure);
    EXPECT_NE(result.out.find("7 requests: 0 succeeded, 7 refused or unanswered"), std::string::npos);
    // The code column is the platform's: a connection that failed has none.
    EXPECT_NE(result.out.find("scan     0-到站                      -"), std::string::npos) << result.out;
    // The code column keeps only codes the platform sent: a failed connection shows "-", and no
    // number of the client's own appears there.
    EXPECT_EQ(result.out.find("-120"), std::string::npos) << result.out;
}

TEST_F(Cli, RunAllChecksItsReportFileBeforeSendingAnything) {
    // Two connections are allowed, so a connection the CLI made by mistake would be played and
    // counted, and the probe below would still be served.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 2);
    // The directory does not exist, so the report cannot be written; run-all must find this out
    // before any request.
    const std::string report = (dir_ / "no-such-dir" / "r.xml").string();
    const Result result = Run({"run-all", "--port", std::to_string(server.port()), "--junit", report});
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_NE(result.err.find("cannot write " + report), std::string::npos) << result.err;
    // Connections are served in order: when a probe of ours has had its
    // answer, any connection the CLI made would have been counted first.
    auto probe = LoopbackRecord(server.port(), "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    // Connections are served one after another, so once the probe has its exchange, any earlier
    // connection from the CLI would already be in the accepted count.
    EXPECT_EQ(RunExchange(*probe), 1);
    // Exactly one accepted connection, the probe's, shows that run-all sent nothing.
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(Cli, ASilentServerIsReportedAsATimeOut) {
    ScriptedServer silent({ReadRequest(), Pause(1500), Close()});
    // The server stays silent for 1.5 s against a 0.5 s time-out. The client must give up first,
    // and the message quotes the time-out as it was given.
    const Result result = Run({"send", "--port", std::to_string(silent.port()), "--timeout", "0.5"});
    EXPECT_EQ(result.status, kExitTransportFailure);
    EXPECT_NE(result.out.find("testorvek-cli: no answer within 0.5 s"), std::string::npos) << result.out;

    // A server that takes the request and closes or resets at once did not
    // keep silent for the time-out: each ending is told as it happened.
    const struct {
        std::vector<ScriptStep> script;
        std::string words;
    } endings[] = {
        {{ReadRequest(), Close()}, "testorvek-cli: the server closed the connection without answering\n"},
        {{ReadRequest(), Reset()}, "testorvek-cli: the server reset the connection without answering\n"},
    };
    // Each script ends the connection straight after reading the request. The message must tell a
    // close apart from a reset, and neither may be reported as a time-out.
    for (const auto& ending : endings) {
        ScriptedServer server(ending.script);
        const Result told = Run({"send", "--port", std::to_string(server.port())});
        EXPECT_EQ(told.status, kExitTransportFailure);
        EXPECT_EQ(told.out.substr(told.out.size() - std::min(told.out.size(), ending.words.size())), ending.words);
    }
}

TEST_F(Cli, TheKeyComesFromAFileOrTheEnvironmentBeforeTheSettings) {
    // Runs preview with the extra words and returns just the 32-character signature. Comparing
    // signatures shows which key was used without printing any key.
    const auto signatureWith = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {"preview", "--family", "general", "--op", "0", "--raw"});
        const Result result = Run(words);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out.substr(5, 32);
    };
    const std::string byOption = signatureWith({"--key", "file-key"});
    const std::string keyFile = (dir_ / "key").string();
    // Only the first line of the key file counts, without its CR LF; the equality with the --key
    // signature proves it.
    std::ofstream(keyFile, std::ios::binary) << "file-key\r\nsecond line\n";
    EXPECT_EQ(signatureWith({"--key-file", keyFile}), byOption);
    // With no key option, the key variable of the environment is used.
    environment_.keyVariable = "file-key";
    EXPECT_EQ(signatureWith({}), byOption);
    EXPECT_NE(signatureWith({"--key", "other"}), byOption);  // the option wins
    environment_.keyVariable.reset();
    EXPECT_NE(signatureWith({}), byOption);                  // the settings' (default) key
    // A key file that does not exist is a usage mistake, not a fall back to another key.
    const Result missing = Run({"preview", "--key-file", (dir_ / "none").string()});
    EXPECT_EQ(missing.status, kExitUsage);
}

TEST_F(Cli, CodesListsTheFamilysTable) {
    const Result result = Run({"codes", "--family", "bag", "--raw"});
    EXPECT_EQ(result.status, 0);
    // Family 2 is bag, the same index the families table in EveryOperationSet uses. --raw output
    // must equal the library's formatted list exactly.
    EXPECT_EQ(result.out, FormatReturnCodeList(FamilyNumber(2)));
}

TEST_F(Cli, BadInputGetsOneMessageAndStatus64) {
    const std::string missing = (dir_ / "missing.xml").string();
    // Each mistake must give the usage status, carry its message on the error stream and print
    // nothing on the output stream.
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"launch"}, "unknown command launch"},
        {{"sample", "--family", "parcels", "--op", "0"}, "unknown family parcels"},
        {{"sample", "--family", "scan", "--op", "7"}, "unknown operation 7"},
        {{"sample", "--family", "general", "--op", "L"}, "unknown operation L"},
        {{"sample", "--op", "0"}, "--family is needed"},
        {{"send", "--payload", missing}, missing + ": no such file"},
        {{"send", "--port", "65536"}, "端口(Port)无效！"},
        {{"send", "--port", "eighty"}, "“请填入一个正整数。”"},
        {{"send", "--host", std::string(63, 'h')}, "“请填入不多于62个的字符。”"},
        {{"send", "--pid", std::string(16, 'P') + "中中中中中中中中"}, "“请填入不多于30个的字符。”"},
        {{"send", "--key", " "}, "密钥(Key)不能为空！"},
        {{"send", "--host", ""}, "服务器(Host)不能为空！"},
        {{"preview", "--key", ""}, "密钥不能为空！"},
        {{"send", "--api", "soap"}, "unknown API type soap: nv, std or raw"},
        {{"send", "--op", "0", "--payload", missing}, "--op and --payload exclude each other"},
        {{"send", "--timeout"}, "--timeout needs a value"},
        {{"send", "--timeout", "0"}, "--timeout takes more than 0 and at most 3600 seconds"},
        {{"send", "--frobnicate"}, "unknown option --frobnicate"},
    };
    // The PID case shows that limits count code page 936 bytes: 16 ASCII characters plus 8 Chinese
    // ones make 24 characters but 16 + 16 = 32 bytes, which is more than 30. A host of 63
    // characters likewise exceeds the 62 allowed.
    for (const auto& c : cases) {
        const Result result = Run(c.words);
        EXPECT_EQ(result.status, kExitUsage) << c.words[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// Runs the built binary, whose path the build passes as TESTORVEK_CLI, through a shell, with
// standard error merged into the output. The lambda appends everything read and returns the exit
// code, or -1 if the process did not exit normally.
TEST_F(Cli, TheProgramItself) {
    const auto run = [](const std::string& arguments, std::string* output) {
        FILE* pipe = popen((std::string(TESTORVEK_CLI) + " " + arguments + " 2>&1").c_str(), "r");
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string version, help, usage;
    EXPECT_EQ(run("--version", &version), 0);
    EXPECT_EQ(version, "testorvek-cli 1.0\n");
    EXPECT_EQ(run("run-all --help", &help), 0);
    EXPECT_NE(help.find("usage: testorvek-cli run-all"), std::string::npos);
    EXPECT_EQ(run("sample --family nowhere", &usage), 64);

    // More connections at once than the process may hold descriptors: told
    // before anything is sent, never counted as requests at a rate that
    // never happened.
    std::string beyond;
    // sh lowers the descriptor limit to 256, then execs the binary, which inherits the limit; "$0"
    // is the binary's path given after the script. Port 9 is named but never reached, because the
    // check comes before sending.
    FILE* pipe = popen("sh -c 'ulimit -n 256 && exec \"$0\" load --family scan --concurrency 5000 --requests 10 "
                       "--port 9' " TESTORVEK_CLI " 2>&1",
                       "r");
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) beyond.append(buffer, got);
    const int status = pclose(pipe);
    // The CLI's estimate is 64 descriptors above the requested concurrency: 5000 connections need
    // about 5064, far more than 256.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 64) << beyond;
    EXPECT_NE(beyond.find("--concurrency 5000 needs about 5064 descriptors; this process may hold 256 (ulimit -n)"),
              std::string::npos)
        << beyond;
}

// The first line a Python one-liner prints about `file` (argv[1]).
std::string PythonReads(const std::string& script, const std::string& file) {
    // Returns the first printed line with its newline. A missing interpreter or a failing script
    // gives a fixed text that matches no expectation, so the test fails with a readable reason.
    // The script is wrapped in double quotes for the shell, so scripts must use single quotes
    // inside.
    FILE* pipe = popen(("python3 -c \"" + script + "\" " + file).c_str(), "r");
    if (pipe == nullptr) return "no python";
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    // Both a line and exit status 0 are needed; a script that printed and then raised counts as
    // failed.
    return read && status == 0 ? std::string(line) : "python failed";
}

// Runs the shipped example set against a fresh simulator, writing a JUnit and a JSON report beside
// the console table.
TEST_F(Cli, RunTheWorkedExampleAgainstTheSimulator) {
    sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(simulator.Start(), error)) << error;
    const std::string junit = (dir_ / "junit.xml").string(), json = (dir_ / "report.json").string();
    const Result result = Run({"run", TESTORVEK_EXAMPLES "/delivery.toml", "--port", std::to_string(simulator.port()),
                               "--junit", junit, "--report-json", json});
    EXPECT_EQ(result.status, kExitSuccess) << result.out << result.err;
    // Each request of a set begins with a heading of the file, its 1-based number and the
    // request's name.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "== delivery.toml #1 pick-up");
    // The summary table starts at its header row; everything before it is the per-request log.
    const std::string table = result.out.substr(result.out.find("file               request"));
    EXPECT_NE(table.find("\ndelivery.toml      arrival scan, my own payload [1, -3]       1 "), std::string::npos)
        << table;
    EXPECT_NE(table.find("\ndelivery.toml      a second scan is refused     failure      -3 "), std::string::npos);
    EXPECT_LE(WidestLine(table), 80u) << table;
    // The output ends with a newline, so searching backwards from the byte before it finds the
    // newline in front of the last line, the totals.
    EXPECT_EQ(table.substr(table.rfind('\n', table.size() - 2) + 1), "5 requests: 5 as expected, 0 not\n");

    // The suite is named after the set file, and each testcase takes the file as classname and the
    // request's name as name.
    EXPECT_EQ(PythonReads("import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                          "s = r.find('testsuite'); c = s.findall('testcase'); "
                          "print(s.get('name'), len(c), s.get('failures'), c[1].get('classname'), c[1].get('name'))",
                          junit),
              "delivery.toml 5 0 delivery.toml query the item\n");
    // The fifth request expected failure and got -3, which counts as met. Every timing object has
    // a non-negative total and a connect time.
    EXPECT_EQ(PythonReads("import sys, json; r = json.load(open(sys.argv[1]))['sets'][0]['requests']; "
                          "print(len(r), all(q['met'] for q in r), r[4]['code'], r[4]['expect'], "
                          "all(q['ms']['total'] >= 0 and q['ms']['connect'] is not None for q in r))",
                          json),
              "5 True -3 failure True\n");
}

TEST_F(Cli, AMalformedSetIsNamedByItsPlaceAndNothingIsSent) {
    // Two connections are allowed, so a request from the good set, had it been sent, would be
    // counted before the probe.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 2);
    const std::string good = (dir_ / "good.toml").string(), bad = (dir_ / "bad.toml").string();
    std::ofstream(good, std::ios::binary) << "[defaults]\nport = " << server.port() << "\n[[request]]\n";
    std::ofstream(bad, std::ios::binary) << "[[request]]\nexpect = 1\nfamily = \"parcels\"\n";
    const Result result = Run({"run", good, bad});
    EXPECT_EQ(result.status, kExitUsage);
    // The whole error is one line, and the good file named first produced no output at all.
    EXPECT_EQ(result.err, "testorvek-cli: " + bad + ":3:10: family is general, scan or bag\n");
    EXPECT_EQ(result.out, "");
    auto probe = LoopbackRecord(server.port(), "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(RunExchange(*probe), 1);
    // Only the probe reached the server, so every set is checked before anything from any of them
    // is sent.
    EXPECT_EQ(server.accepted(), 1);
}

// Every file that keeps what a server answered or a request carried (reports,
// baselines, a set recorded by send, a journal's export) is its owner's
// alone, whatever the umask lets others read.
TEST_F(Cli, FilesThatKeepAnswersAreTheOwnersAlone) {
#ifdef _WIN32
    // Windows keeps these files private through the folder's access list, so the mode bits are not
    // checked there.
    GTEST_SKIP() << "the user's folder and its ACL keep them on Windows";
#else
    sim::SimServer server({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(server.Start(), error)) << error;
    const std::string port = std::to_string(server.port());
    // A umask of 022 would leave new files readable by others as 0644. The check expects 0600
    // whatever the umask allows, and the old mask is restored after the runs.
    const mode_t before = umask(022);
    const std::string set = (dir_ / "day.toml").string();
    std::ofstream(set) << "[[request]]\nname = \"stations\"\nop = \"E\"\npid = \"P01\"\n";
    // The lambda captures the fixture, so every file the runs write lies inside the test's own
    // temporary directory.
    const auto path = [this](const char* name) { return (dir_ / name).string(); };
    // One run writes every report kind, a baseline and a journal; the next runs reuse the baseline
    // and the journal.
    EXPECT_EQ(Run({"run", set, "--port", port, "--junit", path("r.xml"), "--report-json", path("r.json"), "--report-html",
                   path("r.html"), "--save-baseline", path("b.toml"), "--journal", path("j.db")})
                  .status,
              kExitSuccess);
    EXPECT_EQ(Run({"run", set, "--port", port, "--baseline", path("b.toml"), "--report-html", path("c.html")}).status,
              kExitSuccess);
    EXPECT_EQ(Run({"send", "--port", port, "--op", "E", "--pid", "P01", "--save-to", path("sent.toml")}).status, kExitSuccess);
    EXPECT_EQ(Run({"journal", "export", "--set", path("e.toml"), "--journal", path("j.db")}).status, kExitSuccess);
    EXPECT_EQ(Run({"journal", "export", "--har", path("e.har"), "--journal", path("j.db")}).status, kExitSuccess);
    umask(before);
    // The journal file itself is not in this list; only the files written out of it are checked.
    for (const char* name : {"r.xml", "r.json", "r.html", "b.toml", "c.html", "sent.toml", "e.toml", "e.har"}) {
        struct stat status {};
        ASSERT_EQ(stat(path(name).c_str(), &status), 0) << name;
        // Only the permission bits are kept, so the file type bits do not disturb the comparison.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
    }
#endif
}

TEST_F(Cli, RunReportsUnmetExpectationsAndStopsWhereAsked) {
    // Four connections: three for the first run and one for the fail-fast run. Each answer is -2
    // followed by a line with XML-special characters.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-2\r\n<A&B>"), Close()}, 4);
    RefusedPort refused;
    const std::string set = (dir_ / "set.toml").string(), junit = (dir_ / "junit.xml").string();
    std::ofstream(set, std::ios::binary) << "[defaults]\nport = " << server.port()
                                         << "\n[[request]]\nname = \"wants one\"\nexpect = 1\n"
                                            "[[request]]\nname = \"wants minus two\"\nexpect = -2\n"
                                            "[[request]]\nname = \"wants success\"\n";
    // Of three requests, only the one expecting -2 is met; the one expecting 1 and the one
    // expecting success both get -2.
    const Result result = Run({"run", set, "--junit", junit});
    EXPECT_EQ(result.status, kExitPlatformFailure);
    EXPECT_NE(result.out.find("\n-> FAILED: expected 1, got -2\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n3 requests: 1 as expected, 2 not\n"), std::string::npos);
    // The third failure's text is the raw body, CR LF and '<A&B>' included, read back through the
    // XML parser. The report must have escaped them for the document to parse at all.
    EXPECT_EQ(PythonReads("import sys, xml.etree.ElementTree as E; c = E.parse(sys.argv[1]).getroot().findall('.//testcase'); "
                          "f = [x.find('failure') for x in c]; "
                          "print(len(c), f[1] is None, f[0].get('message'), repr(f[2].text))",
                          junit),
              "3 True expected 1, got -2 'expected success; code -2; body:\\n-2\\r\\n<A&B>'\n");

    // Stopping at the first unmet expectation leaves one request counted, and the one connection
    // it used is the fourth and last the script allows.
    const Result failFast = Run({"run", set, "--fail-fast"});
    EXPECT_EQ(failFast.status, kExitPlatformFailure);
    EXPECT_NE(failFast.out.find("\n1 requests: 0 as expected, 1 not\n"), std::string::npos) << failFast.out;

    // No answer outweighs an unmet expectation.
    const Result unanswered = Run({"run", set, "--port", std::to_string(refused.port())});
    // The refused port overrides the set's default. No answer is a transport failure even though
    // every expectation also went unmet.
    EXPECT_EQ(unanswered.status, kExitTransportFailure);
    EXPECT_NE(unanswered.out.find("-> FAILED: no connection: 连接被拒绝 (connection refused)\n"), std::string::npos)
        << unanswered.out;
}

TEST_F(Cli, SendSaveToRecordsASetThatRunsAgain) {
    // Four connections: two sends, then a run of the two requests they recorded.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3"), Close()}, 4);
    const std::string port = std::to_string(server.port());
    const std::string set = (dir_ / "recorded.toml").string(), payload = (dir_ / "case.xml").string();
    // A UTF-8 payload with CR LF, double quotes and Chinese characters, all of which must survive
    // being written into a TOML string.
    std::ofstream(payload, std::ios::binary) << "<KIND>0</KIND>\r\n<TRACKPLACE>上海\"站\"</TRACKPLACE>";
    // The server answers -3, a platform refusal, so the send exits with a platform failure but
    // still records the request.
    const Result first = Run({"send", "--family", "scan", "--op", "0", "--pid", "P01", "--port", port, "--save-to", set});
    EXPECT_EQ(first.status, kExitPlatformFailure) << first.err;
    // The second send appends a request with its own API type and payload to the same set file.
    const Result second = Run({"send", "--family", "scan", "--payload", payload, "--input-charset", "utf-8", "--api",
                               "raw", "--port", port, "--save-to", set});
    EXPECT_EQ(second.status, kExitPlatformFailure) << second.err;
    std::ifstream in(set, std::ios::binary);
    const std::string recorded((std::istreambuf_iterator<char>(in)), {});
    // The defaults block is written by the first send, with the host, the port and its API type.
    EXPECT_NE(recorded.find("[defaults]\nhost = \"127.0.0.1\"\nport = " + port + "\napi = \"nv\""), std::string::npos)
        << recorded;
    // The payload is written as a TOML basic string: CR LF becomes \r\n, quotes become \", and the
    // Chinese text stays UTF-8.
    EXPECT_NE(recorded.find("payload = \"<KIND>0</KIND>\\r\\n<TRACKPLACE>上海\\\"站\\\"</TRACKPLACE>\"\n"),
              std::string::npos)
        << recorded;
    // A second search that starts after the first match finds nothing, so the defaults block was
    // not written again by the second send.
    EXPECT_EQ(recorded.find("[defaults]", recorded.find("[defaults]") + 1), std::string::npos);  // written once
    EXPECT_NE(recorded.find("family = \"scan\"\napi = \"raw\"\npayload = "), std::string::npos);  // its own API type

    // A set that is not a set any more is refused before anything is sent.
    const std::string broken = (dir_ / "broken.toml").string();
    // An unclosed table header makes the file no valid TOML. Had the send connected anyway, it
    // would have used up one of the four scripted connections and the run below would lack one.
    std::ofstream(broken, std::ios::binary) << "[[request]\n";
    const Result refused = Run({"send", "--port", port, "--save-to", broken});
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_NE(refused.err.find(broken + ":1:"), std::string::npos) << refused.err;

    // The recorded requests carry the outcome they saw as their expectation, so replaying them
    // against the same -3 meets both.
    const Result again = Run({"run", set});
    EXPECT_EQ(again.status, kExitSuccess) << again.out << again.err;
    EXPECT_NE(again.out.find("\n2 requests: 2 as expected, 0 not\n"), std::string::npos) << again.out;
    server.Join();
    // The payload of the file went out the same both times, each with its own API type.
    const std::string sent = server.received();
    // The same code page 936 payload is found twice: once from the second send and once from the
    // run's replay of it.
    const std::string place = Gbk("<TRACKPLACE>上海\"站\"</TRACKPLACE>");
    EXPECT_NE(sent.find(place), std::string::npos);
    EXPECT_NE(sent.find(place, sent.find(place) + 1), std::string::npos);
}

// A search or list says how many match up to 10,000 and "more than" past it,
// unless --count asks for every one: counting a common word's matches in a
// journal of a million takes longer than finding the screen of them.
TEST_F(Cli, JournalCountsMatchesUpToABoundUnlessAsked) {
    // Ten thousand and one records are written straight through the journal API: one more than the
    // bound the listing counts up to.
    const std::string journal = (dir_ / "journal.db").string();
    {
        auto opened = journal::Journal::Open(Utf8Path(journal), nullptr);
        ASSERT_TRUE(opened.ok());
        std::vector<journal::Record> records(10'001);
        for (journal::Record& r : records) {
            r.pid = GbkText("P");
            r.payload = GbkText(Gbk("<CID>现金</CID>"));
        }
        std::string error;
        // ValueOr gives the added records' ids or an empty vector and an error text; one id per
        // record must come back.
        ASSERT_EQ(ValueOr((*opened)->AddAll(records), std::vector<std::int64_t>{}, error).size(), 10'001u) << error;
    }
    // "现" is a substring of every record's CID, while "金现" reverses the characters and matches
    // none.
    const struct {
        std::vector<std::string> words;
        std::string last;
    } cases[] = {
        {{"journal", "search", "现"}, "more than 10000 exchanges (--count counts them all)"},
        {{"journal", "search", "现金", "--count"}, "10001 exchanges"},
        {{"journal", "list", "--pid", "P"}, "more than 10000 exchanges (--count counts them all)"},
        {{"journal", "list", "--count"}, "10001 exchanges"},
        {{"journal", "search", "金现"}, "0 exchanges"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        // A limit of 2 keeps every listing to two rows above its summary line.
        words.insert(words.end(), {"--limit", "2", "--journal", journal});
        const Result listed = Run(words);
        ASSERT_EQ(listed.status, kExitSuccess) << listed.err;
        const std::string& out = listed.out;
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), c.last + "\n") << out;
        // Two rows plus the summary make three newlines; with no match only the summary line is
        // printed.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.last.front() == '0' ? 1 : 3) << out;
    }
}

// Exchanges sent with --journal are kept, and the journal command finds them
// by what they carried and how they ended, shows one whole and prunes.
TEST_F(Cli, SendKeepsExchangesInAJournalThatCanBeSearched) {
    sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(simulator.Start(), error)) << error;
    const std::string journal = (dir_ / "journal.db").string();
    // Three sends of different operations, all answered by the simulator and all journaled with
    // the same PID and CID.
    for (const char* op : {"0", "4", "A"}) {
        const Result sent = Run({"send", "--port", std::to_string(simulator.port()), "--pid", "P01", "--cid", "现金", "--op",
                                 op, "--journal", journal});
        ASSERT_EQ(sent.status, kExitSuccess) << sent.err;
    }
    // A refused send is also journaled, as an exchange with no answer.
    RefusedPort refused;
    EXPECT_EQ(Run({"send", "--port", std::to_string(refused.port()), "--op", "0", "--journal", journal}).status,
              kExitTransportFailure);
    // The refused send had no CID and ran a different default payload, so searches by CID or
    // tracking number find only the three answered sends.
    const struct {
        std::vector<std::string> words;
        std::string last;  // the output's last line
        std::size_t rows;
    } cases[] = {
        {{"journal", "list"}, "4 exchanges", 4},
        {{"journal", "search", "现金"}, "3 exchanges", 3},
        {{"journal", "search", "TS1234567890CN", "--pid", "P01"}, "3 exchanges", 3},
        {{"journal", "list", "--result", "no-answer"}, "1 exchange", 1},
        {{"journal", "list", "--installation", "127.0.0.1:" + std::to_string(simulator.port()), "--limit", "2"},
         "3 exchanges", 2},
        {{"journal", "list", "--family", "scan"}, "0 exchanges", 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--journal", journal});
        const Result listed = Run(words);
        ASSERT_EQ(listed.status, kExitSuccess) << listed.err;
        const std::string out = listed.out;
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), c.last + "\n") << out;
        // One newline per shown row plus one for the summary.
        EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), c.rows + 1) << out;
        EXPECT_LE(WidestLine(out), 80u) << out;
    }
    // After "--" a word that begins with "-" is the text searched for, not an option.
    const Result dashed = Run({"journal", "search", "--journal", journal, "--", "-TS1234567890CN"});
    // After "--" the word is taken as search text; no record holds it with a leading dash, so
    // nothing matches. Without "--" the same word is an unknown option and a usage mistake.
    EXPECT_EQ(dashed.status, kExitSuccess) << dashed.err;
    EXPECT_EQ(dashed.out, "0 exchanges\n");
    EXPECT_EQ(Run({"journal", "search", "-TS1234567890CN", "--journal", journal}).status, kExitUsage);
    // Shown whole, the request is the bytes that went out.
    const Result shown = Run({"journal", "show", "1", "--raw", "--journal", journal});
    ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
    EXPECT_NE(shown.out.find("\r\n\r\nMfcISAPICommand=RirTransnv&cdata=%3cOP%3e0%3c%2fOP%3e"), std::string::npos) << shown.out;
    // The CID value is percent-encoded as its code page 936 bytes, not as UTF-8.
    EXPECT_NE(shown.out.find("%3cCID%3e%cf%d6%bd%f0%3c%2fCID%3e"), std::string::npos);
    EXPECT_EQ(shown.out.find(kDefaultKey), std::string::npos);  // the key is never kept

    // Exported as HAR 1.2: every entry, oldest first, exact bytes, a GBK body in base64.
    const std::string har = (dir_ / "day.har").string(), rawJournal = (dir_ / "raw.db").string();
    // A separate journal holds one request sent with the raw API type; the base64 check further
    // down reads it.
    ASSERT_EQ(Run({"send", "--port", std::to_string(simulator.port()), "--pid", "P01", "--cid", "现金", "--api", "raw",
                   "--journal", rawJournal}).status, kExitSuccess);
    EXPECT_EQ(Run({"journal", "export", "--har", har, "--journal", journal}).out, "exported 4 exchanges\n");
    // Entries are oldest first: the first is an answered send with status 200 and body "1", the
    // fourth the refused one with status 0. The start time is in UTC, ending in Z.
    EXPECT_EQ(PythonReads("import sys, json; e = json.load(open(sys.argv[1]))['log']['entries']; "
                          "print(len(e), e[3]['response']['status'], e[0]['response']['status'], e[0]['response']['content']['text'], "
                          "e[0]['request']['url'].startswith('http://127.0.0.1:'), e[0]['startedDateTime'].endswith('Z'))",
                          har),
              "4 0 200 1 True True\n");
    // An export never writes onto the journal it reads, the files beside it, or through a FIFO.
    std::vector<std::string> refusedTargets = {journal, journal + "-wal", journal + "-shm"};
#ifndef _WIN32
    const std::string fifo = (dir_ / "export.fifo").string();
    // A FIFO would block a writer until a reader opens it, so an export must refuse it rather than
    // hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    refusedTargets.push_back(fifo);
#endif
    // The journal, the files named with -wal and -shm beside it, and the FIFO are each refused for
    // both export kinds, with the usage status and a "cannot write" message.
    for (const std::string& target : refusedTargets) {
        for (const char* kind : {"--har", "--set"}) {
            const Result refused = Run({"journal", "export", kind, target, "--journal", journal});
            EXPECT_EQ(refused.status, kExitUsage) << target << ": " << refused.err;
            EXPECT_NE(refused.err.find("cannot write " + target), std::string::npos) << refused.err;
        }
    }
    // The journal still lists its four exchanges, so the refused exports wrote nothing into it.
    const Result still = Run({"journal", "list", "--journal", journal});
    EXPECT_EQ(still.out.substr(still.out.rfind('\n', still.out.size() - 2) + 1), "4 exchanges\n") << still.err;
    ASSERT_EQ(Run({"journal", "export", "--har", har, "--journal", rawJournal}).status, kExitSuccess);
    // The raw request's post data is exported as base64, and decoding it gives back the CID's code
    // page 936 bytes.
    EXPECT_EQ(PythonReads("import sys, json, base64; p = json.load(open(sys.argv[1]))['log']['entries'][0]['request']['postData']; "
                          "print(p['_encoding'], bytes([0xcf, 0xd6, 0xbd, 0xf0]) in base64.b64decode(p['text']))",
                          har),
              "base64 True\n");
    // Bytes that are no text in a header or a body (an invalid byte, U+FFFE) come back exactly, in base64.
    {
        // The header value and the end of the body are bytes that are no valid text; the export
        // must keep them exactly.
        ScriptedServer odd({ReadRequest(), Send("HTTP/1.0 200 OK\r\nX-Odd: \xff\xfe\r\n\r\n1\r\n\xef\xbf\xbe"), Close()});
        const std::string oddJournal = (dir_ / "odd.db").string(), oddHar = (dir_ / "odd.har").string();
        ASSERT_EQ(Run({"send", "--port", std::to_string(odd.port()), "--journal", oddJournal}).status, kExitSuccess);
        ASSERT_EQ(Run({"journal", "export", "--har", oddHar, "--journal", oddJournal}).status, kExitSuccess);
        // Hex 31 0d 0a is the body's "1" and CR LF; the rest must match the bytes the server sent,
        // unchanged.
        EXPECT_EQ(PythonReads("import sys, json, base64; r = json.load(open(sys.argv[1]))['log']['entries'][0]['response']; "
                              "h = [x for x in r['headers'] if x['name'] == 'X-Odd'][0]; "
                              "print(base64.b64decode(h['_valueBase64']).hex(), r['content']['encoding'], "
                              "base64.b64decode(r['content']['text']).hex())",
                              oddHar),
                  "fffe base64 310d0aefbfbe\n");
    }

    // Of four exchanges the newest two are kept; the message counts both sides.
    const Result pruned = Run({"journal", "prune", "--keep", "2", "--journal", journal});
    EXPECT_EQ(pruned.out, "pruned 2 exchanges; 2 kept\n") << pruned.err;

    // A set's requests are kept with the set's and the request's names; run-all's too.
    const std::string sets = (dir_ / "sets.db").string();
    // The example set and run-all over the bag family go into one journal. run-all's status is not
    // checked, since some operations may be refused; only the count of kept exchanges matters.
    const std::string port = std::to_string(simulator.port());
    ASSERT_EQ(Run({"run", TESTORVEK_EXAMPLES "/delivery.toml", "--port", port, "--journal", sets}).status, kExitSuccess);
    Run({"run-all", "--family", "bag", "--port", port, "--journal", sets});
    const Result all = Run({"journal", "list", "--journal", sets, "--limit", "1000"});
    // The example set has five requests and bag adds one per catalogued operation.
    EXPECT_EQ(all.out.substr(all.out.rfind('\n', all.out.size() - 2) + 1),
              std::to_string(5 + OperationCatalogue(FamilyNumber(2)).size()) + " exchanges\n") << all.out;
    // Exchange 4 is the example set's fourth request; the show output names the set file and the
    // request.
    const Result deliver = Run({"journal", "show", "4", "--journal", sets});
    EXPECT_NE(deliver.out.find("from delivery.toml, request deliver\n"), std::string::npos) << deliver.out;

    // Mistakes: exit 64, and a journal that cannot be had stops a send before it goes.
    std::filesystem::create_directory(dir_ / "folder.db");
    // A directory stands where a journal file should be, so opening that journal fails.
    const std::vector<std::vector<std::string>> mistakes = {
        {"journal"}, {"journal", "dig"}, {"journal", "show"}, {"journal", "show", "99"}, {"journal", "export"},
        {"journal", "list", "--result", "maybe"}, {"journal", "prune"},
    };
    // Copied by value, so appending the journal options leaves the list of mistakes unchanged.
    for (std::vector<std::string> words : mistakes) {
        words.insert(words.end(), {"--journal", journal});
        EXPECT_EQ(Run(words).status, kExitUsage) << words.size();
    }
    // The journal is opened before connecting: a journal that cannot be opened is a usage mistake,
    // and the server must see no connection at all.
    ScriptedServer untouched({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    EXPECT_EQ(Run({"send", "--port", std::to_string(untouched.port()), "--journal", (dir_ / "folder.db").string()}).status,
              kExitUsage);
    EXPECT_EQ(untouched.accepted(), 0);
}

// Journal entries exported as a set run again against a fresh simulator to
// the same bytes, but for the time and the signature made with it; a load
// keeps its summary only.
TEST_F(Cli, AJournalExportedAsASetReplaysTheSameRequests) {
    // Bodies of the first run and of the replay are gathered into two lists and compared pair by
    // pair.
    const std::string journal = (dir_ / "journal.db").string(), set = (dir_ / "again.toml").string();
    std::vector<std::string> first, second;
    {
        // The first simulator lives only inside this block, so the replay below meets a fresh one
        // with none of its state.
        sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
        std::string error;
        ASSERT_TRUE(Succeeded(simulator.Start(), error)) << error;
        const std::string port = std::to_string(simulator.port());
        ASSERT_EQ(Run({"run", TESTORVEK_EXAMPLES "/delivery.toml", "--port", port, "--journal", journal}).status, kExitSuccess);
        ASSERT_EQ(Run({"send", "--port", port, "--pid", "P07", "--cid", "月结", "--family", "scan", "--op", "1", "--utf8",
                       "--journal", journal}).status, kExitSuccess);
        // A payload that carries "{{" as text goes out the same again.
        const std::string braces = (dir_ / "braces.xml").string();
        // The NOTE holds "{{" as plain text, both well-formed and not. An exported set must keep
        // it literal, not treat it as a mark to fill in.
        std::ofstream(braces, std::ios::binary) << "<OP>E</OP>\r\n<DATE>2026.12.13 10:00:00</DATE>\r\n<PID>P01</PID>\r\n<CID></CID>\r\n<QTYPE>0</QTYPE>\r\n<NOTE>{{NOT_A_PLACE}} {{PID}} {{{</NOTE>";
        ASSERT_EQ(Run({"send", "--port", port, "--payload", braces, "--journal", journal}).status, kExitSuccess);
        // Fifty load requests on two connections: the journal keeps only the load's summary, not
        // its exchanges.
        ASSERT_EQ(Run({"load", "--family", "general", "--op", "A", "--port", port, "--requests", "50", "--concurrency",
                       "2", "--journal", journal}).status, kExitSuccess);
    }
    const Result exported = Run({"journal", "export", "--set", set, "--journal", journal});
    // Seven: the example's five requests and the two sends; the load's requests are not single
    // exchanges.
    ASSERT_EQ(exported.out, "exported 7 exchanges\n") << exported.err;  // the load's 50 are not among them
    const Result loads = Run({"journal", "loads", "--journal", journal});
    EXPECT_NE(loads.out.find("  50 requests, 0 failed, "), std::string::npos) << loads.out;
    EXPECT_EQ(loads.out.substr(loads.out.rfind('\n', loads.out.size() - 2) + 1), "1 load run\n");

    // The journal is read directly to collect the request bodies in the journal's order.
    auto opened = journal::Journal::Open(Utf8Path(journal), nullptr);
    ASSERT_TRUE(opened.ok());
    // Both lists are built by inserting at the front, so both are reversed the same way and still
    // pair up by index.
    for (const journal::Record& r : (*opened)->Find({}, 0, 100, true)) {
        first.insert(first.begin(), std::string(RequestBody(r.request)));
        // With the message log the window would have shown, from send and run alike: a set's
        // request with the line that names it first.
        const std::string heading = r.setName.empty() ? "" : "== " + r.setName.bytes() + " #";
        // Requests from a set are logged with their heading first; for a send the heading is empty
        // and rfind of "" at 0 is always 0.
        EXPECT_EQ(r.log.bytes().rfind(heading, 0), 0u) << Utf8(r.log);
        // The connect line follows the heading's line directly in a set's log; in a send's log it
        // opens the text.
        EXPECT_EQ(r.log.bytes().find(Gbk("\r\n连接=>>>127.0.0.1:")), heading.empty() ? 0u : r.log.bytes().find("\r\n")) << Utf8(r.log);
    }
    sim::SimServer fresh({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(fresh.Start(), error)) << error;
    const std::string rerun = (dir_ / "rerun.db").string();
    // The exported set is run against the fresh simulator into its own journal, from which the
    // second list is read.
    const Result again = Run({"run", set, "--port", std::to_string(fresh.port()), "--journal", rerun});
    ASSERT_EQ(again.status, kExitSuccess) << again.out << again.err;
    auto reopened = journal::Journal::Open(Utf8Path(rerun), nullptr);
    ASSERT_TRUE(reopened.ok());
    for (const journal::Record& r : (*reopened)->Find({}, 0, 100, true)) {
        second.insert(second.begin(), std::string(RequestBody(r.request)));
    }
    // Apart from the time (a DATE place) and the signature, byte for byte.
    const auto timeless = [](std::string body) {
        // Both the percent-encoded and the plain forms of the DATE and MD5 elements are masked.
        const std::pair<const char*, const char*> varying[] = {
            {"%3cDATE%3e", "%3c%2fDATE%3e"}, {"<DATE>", "</DATE>"}, {"%3cMD5%3e", "%3c%2fMD5%3e"}, {"<MD5>", "</MD5>"}};
        for (const auto& [open, close] : varying) {
            // Each search resumes just past the last opening found, so every occurrence is masked
            // once even though the body shrinks.
            for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
                const std::size_t from = at + std::strlen(open), to = body.find(close, from);
                // The content between the markers becomes a single '~'; an opening with no closing
                // after it is left as it is.
                if (to != std::string::npos) body.replace(from, to - from, 1, '~');
            }
        }
        return body;
    };
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(timeless(second[i]), timeless(first[i])) << i;
        EXPECT_NE(second[i], timeless(second[i])) << i;  // there was a signature to set aside
    }
}

#ifndef _WIN32
// Killed in the middle of a set of a thousand requests, while a request is
// under way, the run has kept every exchange that had ended (the journal
// writes within a few dozen milliseconds), and the journal opens cleanly.
TEST_F(Cli, AKilledRunHasKeptEveryExchangeThatHadEnded) {
    // Three hundred answers; the next request finds a server that never answers.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 300);
    // Each request has a 60 s time-out, so the request after the three hundredth waits on a
    // connection that is never answered, for far longer than the test lasts.
    const std::filesystem::path set = dir_ / "thousand.toml";
    {
        std::ofstream out(set);
        out << "[defaults]\ntimeout = 60\n";
        // A thousand requests of the same operation, each with a distinct name.
        for (int i = 0; i < 1000; ++i) out << "[[request]]\nname = \"q" << i << "\"\nop = \"A\"\npid = \"P01\"\n";
    }
    const std::string journal = (dir_ / "killed.db").string();
    // The child's standard output comes back through this pipe, so the parent can count finished
    // requests as they print.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child: the pipe's write end becomes standard output, and the binary replaces the
    // process. _exit skips the test framework's exit handlers if exec fails.
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        const std::string port = std::to_string(server.port());
        execl(TESTORVEK_CLI, TESTORVEK_CLI, "run", set.c_str(), "--port", port.c_str(), "--journal", journal.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its copy of the write end, so reading sees end of file once the child
    // dies.
    close(pipeEnds[1]);
    FILE* out = fdopen(pipeEnds[0], "r");
    int reported = 0;
    char line[4096];
    while (reported < 300 && std::fgets(line, sizeof line, out) != nullptr) reported += std::strncmp(line, "-> ", 3) == 0;
    // The 301st is under way; the writer has had fifty times its 20 ms.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // SIGKILL gives the CLI no chance to flush or close anything; whatever the journal holds
    // afterwards was written before the kill.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::fclose(out);
    // The server has played all 300 scripts by now, so Join returns at once.
    server.Join();
    // The child must have died of the signal and not exited, or the test would not show a killed
    // run.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(reported, 300);
    journal::OpenNote note;
    auto opened = journal::Journal::Open(Utf8Path(journal), &note);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(note.text, "");  // opened as it was, nothing set aside
    // Exactly the three hundred answered exchanges are kept: none lost and none added for the one
    // in progress.
    EXPECT_EQ((*opened)->Count({}), 300);
}
#endif

// Every operation of every family once, each request named by its family and
// code, answering within 0.8 s.
std::string EveryOperationSet() {
    // Builds a set with one request per catalogued operation of each family, named "family op".
    // The family index matches FamilyNumber, so 0 is general, 1 scan and 2 bag.
    std::string set = "[defaults]\ntimeout = 0.8\npid = \"P01\"\n";
    const char* const families[] = {"general", "scan", "bag"};
    for (int family = 0; family < 3; ++family) {
        for (const char* entry : OperationCatalogue(FamilyNumber(family))) {
            // entry[0] is the operation's character. Since the left operand is a std::string, +
            // appends it as one character.
            set += std::string("\n[[request]]\nname = \"") + families[family] + " " + entry[0] + "\"\nfamily = \"" +
                   families[family] + "\"\nop = \"" + entry[0] + "\"\n";
        }
    }
    return set;
}

// The differences the table lists under request `name`.
std::vector<std::string> DifferencesOf(const std::string& table, const std::string& name) {
    // Lines indented by four spaces are differences and belong to the last row that started
    // without indentation; a row matches when it begins with the name followed by a blank.
    std::vector<std::string> found;
    std::istringstream lines(table);
    bool under = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0) {
            if (under) found.push_back(line.substr(4));
        } else {
            under = line.rfind(name + " ", 0) == 0;
        }
    }
    return found;
}

// Two fresh simulators of one build give the same answers; each change a
// simulator is seeded with is reported, on the request it touched and the
// field it changed, and nowhere else.
TEST_F(Cli, CompareFindsEverySeededChangeAndNothingElse) {
    const std::string set = (dir_ / "every.toml").string();
    std::ofstream(set) << EveryOperationSet();
    // Each call starts two fresh simulators, b optionally seeded with one mutation, and compares
    // them over the every-operation set.
    const auto compare = [&](std::optional<sim::Mutation> mutation) {
        sim::SimServer a({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
        sim::ServerOptions options{"127.0.0.1", 0, 0, 2};
        options.mutation = mutation;
        sim::SimServer b({}, options, {});
        std::string error;
        EXPECT_TRUE(Succeeded(a.Start(), error) && Succeeded(b.Start(), error)) << error;
        return Run({"compare", set, "--a", "127.0.0.1:" + std::to_string(a.port()), "--b",
                    "127.0.0.1:" + std::to_string(b.port())});
    };
    const Result same = compare(std::nullopt);
    EXPECT_EQ(same.status, kExitSuccess) << same.out << same.err;
    // Without a mutation every request must be reported the same on both sides.
    const std::size_t requests = OperationCatalogue(FamilyNumber(0)).size() + OperationCatalogue(FamilyNumber(1)).size() + OperationCatalogue(FamilyNumber(2)).size();
    EXPECT_NE(same.out.find(std::to_string(requests) + " requests: " + std::to_string(requests) + " the same, 0 different"),
              std::string::npos) << same.out;

    const char* const families[] = {"general", "scan", "bag"};
    int reported = 0;
    // Each seed gives a mutation naming the family, the operation, the kind of change and a
    // description used in failure messages.
    for (std::uint32_t seed = 0; seed < 54; ++seed) {
        const sim::Mutation mutation = sim::MutationOf(seed);
        const Result changed = compare(mutation);
        const std::string name = std::string(families[ToInt(mutation.family)]) + " " + mutation.op;
        const std::vector<std::string> differences = DifferencesOf(changed.out, name);
        const char* field = nullptr;
        // Maps the mutation's kind to the start of the difference line that must appear under its
        // request's row.
        switch (mutation.kind) {
            case sim::Mutation::Kind::kCode: field = "code "; break;
            case sim::Mutation::Kind::kChangedLine: field = "line 2: "; break;
            case sim::Mutation::Kind::kMissingLine: field = mutation.op == 'E' ? "line 4: " : "line 2: "; break;
            case sim::Mutation::Kind::kExtraHeader: field = "header X-Orvek-Node: (none) → 'mutated'"; break;
            case sim::Mutation::Kind::kLate: field = "outcome: answered → time-out"; break;
            case sim::Mutation::Kind::kNoAnswer: field = "outcome: answered → closed without answering"; break;
        }
        const bool named = std::any_of(differences.begin(), differences.end(),
                                       [&](const std::string& d) { return d.rfind(field, 0) == 0; });
        EXPECT_TRUE(named) << "seed " << seed << " (" << mutation.description << "): " << changed.out;
        // Exactly one request differs, so the seeded change touches no other request and no noise
        // is reported.
        EXPECT_NE(changed.out.find("1 different\n"), std::string::npos) << "seed " << seed << ": nothing else differs\n"
                                                                          << changed.out;
        EXPECT_EQ(changed.status, kExitPlatformFailure) << "seed " << seed;
        reported += named;
    }
    // All fifty-four seeds were reported on their own request and field.
    EXPECT_EQ(reported, 54);
}

// A side that cannot be reached is exit 2; reports for scripts and people;
// a run kept as a baseline compares later runs; mistakes are 64.
TEST_F(Cli, CompareReportsAndBaselines) {
    sim::SimServer a({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    sim::ServerOptions mutated{"127.0.0.1", 0, 0, 2};
    mutated.mutation = sim::MutationOf(7);  // general F: line 2 changed
    sim::SimServer b({}, mutated, {});
    std::string error;
    ASSERT_TRUE(Succeeded(a.Start(), error) && Succeeded(b.Start(), error)) << error;
    const std::string pa = "127.0.0.1:" + std::to_string(a.port()), pb = "127.0.0.1:" + std::to_string(b.port());
    const std::string set = (dir_ / "every.toml").string();
    std::ofstream(set) << EveryOperationSet();
    const std::string junit = (dir_ / "c.xml").string(), json = (dir_ / "c.json").string(), html = (dir_ / "c.html").string();
    const Result compared = Run({"compare", set, "--a", pa, "--b", pb, "--junit", junit, "--report-json", json,
                                 "--report-html", html});
    EXPECT_EQ(compared.status, kExitPlatformFailure);
    EXPECT_EQ(PythonReads("import sys, json; r = json.load(open(sys.argv[1])); "
                          "print(r['different'], [d['field'] for q in r['requests'] for d in q['differences']])", json),
              "1 ['line 2']\n");
    EXPECT_EQ(PythonReads("import sys, xml.etree.ElementTree as E; s = E.parse(sys.argv[1]).getroot(); "
                          "print(s.get('failures'), s.find('.//failure').get('message'))", junit),
              "1 line 2: '<BALANCE>1000.00</BALANCE>' → '已变更'\n");
    // The page stands alone: no link, script or style from elsewhere, and its marks.
    std::ifstream page(html);
    const std::string text((std::istreambuf_iterator<char>(page)), {});
    // Any link, source attribute or URL would make the page depend on something outside the file.
    for (const char* outside : {"http://", "https://", "src=", "href="}) EXPECT_EQ(text.find(outside), std::string::npos) << outside;
    // The old and new values are HTML-escaped and each is wrapped in a mark element.
    EXPECT_NE(text.find("<mark>&lt;BALANCE&gt;1000.00&lt;/BALANCE&gt;</mark>"), std::string::npos);
    EXPECT_NE(text.find("<mark>已变更</mark>"), std::string::npos);

    RefusedPort refused;
    EXPECT_EQ(Run({"compare", set, "--a", pa, "--b", "127.0.0.1:" + std::to_string(refused.port())}).status,
              kExitTransportFailure);

    // A baseline of one installation, and the other compared with it; a target file of form fields.
    const std::string baseline = (dir_ / "base.toml").string();
    // (Some samples fail their expectation on a fresh simulator: the run says 1, the baseline is kept.)
    ASSERT_EQ(Run({"run", set, "--port", std::to_string(a.port()), "--save-baseline", baseline}).status, kExitPlatformFailure);
    // The baseline is written even though the run's exit status reports unmet expectations.
    ASSERT_TRUE(std::filesystem::exists(baseline));
    const std::string target = (dir_ / "b.toml").string();
    // A target file holding the host and the port of b can stand for b on the compare command
    // line.
    std::ofstream(target) << "host = \"127.0.0.1\"\nport = " << b.port() << "\n";
    // The baseline was taken against a, and b differs only in general F, so only that request
    // shows a difference after the baseline heading.
    const Result later = Run({"run", set, "--port", std::to_string(b.port()), "--baseline", baseline});
    EXPECT_EQ(later.status, kExitPlatformFailure) << later.out;
    EXPECT_EQ(DifferencesOf(later.out.substr(later.out.find("compared with baseline")), "general F"),
              std::vector<std::string>{"line 2: '<BALANCE>1000.00</BALANCE>' → '已变更'"});
    EXPECT_EQ(Run({"compare", set, "--a", pa, "--b", target}).status, kExitPlatformFailure);

    // Missing --b, a target with no port, no set, a baseline that does not exist, and a baseline
    // asked of two sets at once.
    const std::vector<std::vector<std::string>> mistakes = {
        {"compare", set, "--a", pa},
        {"compare", set, "--a", pa, "--b", "nowhere"},
        {"compare", "--a", pa, "--b", pb},
        {"run", set, "--baseline", (dir_ / "missing.toml").string()},
        {"run", set, set, "--save-baseline", baseline},
    };
    for (const auto& words : mistakes) EXPECT_EQ(Run(words).status, kExitUsage) << words.size();
}

// The worked example keeps its promise: against one unchanged simulator,
// run after run matches the baseline of the first (each run picks up, queries
// and delivers a parcel of its own, so no run sees another's events).
TEST_F(Cli, TheDayCheckExampleRepeatsAgainstItsBaseline) {
    sim::SimServer server({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(server.Start(), error)) << error;
    const std::string port = std::to_string(server.port());
    const std::string day = TESTORVEK_EXAMPLES "/day-check.toml", baseline = (dir_ / "day.baseline.toml").string();
    ASSERT_EQ(Run({"run", day, "--port", port, "--save-baseline", baseline}).status, kExitSuccess);
    // Each run picks up its own parcel, so repeated runs see no events from earlier ones and keep
    // matching the first baseline.
    for (int again = 0; again < 2; ++again) {
        const Result run = Run({"run", day, "--port", port, "--baseline", baseline});
        EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
        EXPECT_NE(run.out.find("\n6 requests: 6 the same, 0 different\n"), std::string::npos) << run.out;
    }
}

// A baseline matches requests by name: every change to the set after the
// baseline was kept is reported on the request it touched, and only there;
// a baseline of another set says so; the reports carry the comparison.
TEST_F(Cli, ABaselineIsComparedRequestByRequestByName) {
    sim::SimServer server({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(server.Start(), error)) << error;
    const std::string port = std::to_string(server.port());
    // Builds one general request block with a name and an operation; every block has the same PID.
    const auto request = [](const std::string& name, const char* op) {
        return "[[request]]\nname = \"" + name + "\"\nfamily = \"general\"\nop = \"" + op + "\"\npid = \"P01\"\n";
    };
    // Truncates on open, so each case replaces the set file completely.
    const auto write = [this](const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    };
    const std::string day = write("day.toml", request("stations", "E") + request("balance", "F") + request("user", "G"));
    const std::string baseline = (dir_ / "day.baseline.toml").string();
    ASSERT_EQ(Run({"run", day, "--port", port, "--save-baseline", baseline}).status, kExitSuccess);
    ASSERT_EQ(Run({"run", day, "--port", port, "--baseline", baseline}).status, kExitSuccess);

    // The two notes shown when the set and the baseline do not hold the same names.
    const std::string gone = "request: gone from the set (only in the baseline)";
    const std::string added = "request: new in the set (not in the baseline)";
    using Expected = std::vector<std::pair<std::string, std::vector<std::string>>>;
    const struct {
        const char* change;
        std::string set;
        Expected differences;  // the rows that have something under them
    } cases[] = {
        {"one added at the top", request("added", "E") + request("stations", "E") + request("balance", "F") + request("user", "G"),
         {{"added", {added}}}},
        {"the last removed", request("stations", "E") + request("balance", "F"),
         {{"user", {gone, "(request 3 in the baseline)"}}}},
        {"one renamed", request("stations", "E") + request("money", "F") + request("user", "G"),
         {{"money", {added}}, {"balance", {gone, "(request 2 in the baseline)"}}}},
        {"one duplicated", request("stations", "E") + request("stations", "E") + request("balance", "F") + request("user", "G"),
         {{"stations #2", {added}}}},
        {"reordered", request("user", "G") + request("balance", "F") + request("stations", "E"),
         {{"user", {"(moved: was request 3 in the baseline)"}}, {"balance", {"(moved: was request 2 in the baseline)"}}}},
        {"one moved to the top", request("user", "G") + request("stations", "E") + request("balance", "F"),
         {{"user", {"(moved: was request 3 in the baseline)"}}}},
    };
    for (const auto& c : cases) {
        write("day.toml", c.set);
        const Result result = Run({"run", day, "--port", port, "--baseline", baseline});
        // A case counts as differing if any row's first line is not in parentheses. Moves alone
        // are notes: "reordered" has only "(moved: ...)" rows and so exits with success.
        const bool differs = std::any_of(c.differences.begin(), c.differences.end(), [](const auto& row) {
            return row.second.front().rfind("(", 0) != 0;
        });
        EXPECT_EQ(result.status, differs ? kExitPlatformFailure : kExitSuccess) << c.change << result.out;
        const std::string table = result.out.substr(result.out.find("compared with"));
        Expected found;
        // The row names every case may use; rows without indented lines under them are left out of
        // the result.
        for (const std::string name : {"added", "stations", "stations #2", "balance", "money", "user"}) {
            // A row's name is followed by at least one blank; "stations" must not take "stations #2"'s lines.
            std::vector<std::string> under;
            std::istringstream lines(table);
            bool in = false;
            for (std::string line; std::getline(lines, line);) {
                // A name matches only when it is followed by a blank and not by " #", so
                // "stations" does not take the lines of "stations #2".
                if (line.rfind("    ", 0) == 0) {
                    if (in) under.push_back(line.substr(4));
                } else {
                    in = line.rfind(name + " ", 0) == 0 && line.rfind(name + " #", 0) != 0;
                }
            }
            if (!under.empty()) found.emplace_back(name, under);
        }
        // Both lists are sorted, so the comparison does not depend on the order rows appear in the
        // table.
        std::sort(found.begin(), found.end());
        Expected expected = c.differences;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.change << "\n" << table;
    }

    // Another set's baseline is named as one; the reports carry the comparison.
    const std::string other = write("other.toml", request("added", "E") + request("stations", "E"));
    const std::string junit = (dir_ / "r.xml").string(), json = (dir_ / "r.json").string(), html = (dir_ / "r.html").string();
    const Result result = Run({"run", other, "--port", port, "--baseline", baseline, "--junit", junit, "--report-json", json,
                               "--report-html", html});
    EXPECT_EQ(result.status, kExitPlatformFailure);
    EXPECT_NE(result.out.find("note: the baseline was kept of another set: day.toml"), std::string::npos) << result.out;
    EXPECT_EQ(PythonReads("import sys, xml.etree.ElementTree as E; s = E.parse(sys.argv[1]).getroot(); "
                          "print(s.get('failures'), sorted(f.get('message') for f in s.iter('failure')))", junit),
              "3 ['" + gone + "', '" + gone + "', '" + added + "']\n");
    EXPECT_EQ(PythonReads("import sys, json; r = json.load(open(sys.argv[1])); c = r['comparison']; "
                          "print(len(r['sets'][0]['requests']), c['different'], c['note'])", json),
              "2 3 the baseline was kept of another set: day.toml\n");
    std::ifstream page(html);
    const std::string text((std::istreambuf_iterator<char>(page)), {});
    EXPECT_NE(text.find("new in the set"), std::string::npos);
    EXPECT_NE(text.find("the baseline was kept of another set: day.toml"), std::string::npos);
}

// A target that names no server is a mistake of the command line, on the
// command line or in a target file, whichever side it is: exit 64 with the
// reason, and the other side, a server that keeps whatever comes, gets nothing.
TEST_F(Cli, CompareRefusesATargetThatNamesNoServerBeforeSendingAnything) {
    // With an empty script, any connection would be accepted and then closed at once; the counts
    // at the end must stay zero.
    ScriptedServer capture({}, 1);
    const std::string other = "127.0.0.1:" + std::to_string(capture.port());
    const std::string set = (dir_ / "every.toml").string();
    std::ofstream(set) << EveryOperationSet();
    const auto file = [this](const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    // Port 0, a port above 65535, an empty port, a port with a letter, no host, a blank or a
    // control character in the host, and the same faults inside target files.
    const std::vector<std::string> targets = {
        "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:", "127.0.0.1:8x", ":8080", "a b:80", std::string("a\x01:80"),
        file("port0.toml", "host = \"127.0.0.1\"\nport = 0\n"),
        file("port65536.toml", "host = \"127.0.0.1\"\nport = 65536\n"),
        file("nohost.toml", "host = \"\"\nport = 80\n"),
        file("tab.toml", "host = \"a\\tb\"\nport = 80\n"),
        file("nul.toml", "host = \"a\\u0000b\"\nport = 80\n"),
    };
    for (const std::string& bad : targets) {
        // Each bad target is tried as --a and as --b; the message names the side that carries it.
        for (const bool first : {true, false}) {
            const Result result = Run({"compare", set, "--a", first ? bad : other, "--b", first ? other : bad});
            EXPECT_EQ(result.status, kExitUsage) << bad << result.out;
            EXPECT_NE(result.err.find(first ? "--a" : "--b"), std::string::npos) << result.err;
        }
    }
    EXPECT_EQ(capture.accepted(), 0);
    EXPECT_EQ(capture.received(), "");
}

// A page as headless Chromium renders it: the document after its scripts ran,
// and what its console said.
struct Rendered {
    std::string dom, console;
};
// Renders the page headless with --dump-dom: standard output is the document after its scripts
// ran, and standard error goes to a file beside the page. Only console lines are kept.
Rendered InChromium(const std::filesystem::path& page) {
    const std::filesystem::path log = page.string() + ".console";
    // Both the page URL and the log path are single-quoted for the shell.
    const std::string command = "chromium --headless --no-sandbox --disable-gpu --no-first-run --enable-logging=stderr "
                                "--v=0 --dump-dom 'file://" + std::filesystem::absolute(page).string() + "' 2>'" +
                                log.string() + "'";
    Rendered rendered;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) rendered.dom.append(buffer, got);
    pclose(pipe);
    std::ifstream console(log);
    for (std::string line; std::getline(console, line);) {
        // The logging also writes other diagnostics to standard error; only lines marked CONSOLE
        // come from the page.
        if (line.find("CONSOLE") != std::string::npos) rendered.console += line + "\n";
    }
    return rendered;
}

std::size_t Occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    // The search resumes one byte after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// The HTML reports of compare, run and load open in a real browser without
// network, without a word on its console, and the load report's charts have
// a point for every second of the run.
TEST_F(Cli, HtmlReportsOpenInABrowser) {
    sim::SimServer a({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    sim::ServerOptions mutated{"127.0.0.1", 0, 0, 2};
    mutated.mutation = sim::MutationOf(7);
    sim::SimServer b({}, mutated, {});
    std::string error;
    ASSERT_TRUE(Succeeded(a.Start(), error) && Succeeded(b.Start(), error)) << error;
    const std::string set = (dir_ / "every.toml").string();
    std::ofstream(set) << EveryOperationSet();
    const auto page = [&](const char* name) { return (dir_ / name).string(); };
    Run({"compare", set, "--a", "127.0.0.1:" + std::to_string(a.port()), "--b", "127.0.0.1:" + std::to_string(b.port()),
         "--report-html", page("compare.html")});
    Run({"run", TESTORVEK_EXAMPLES "/delivery.toml", "--port", std::to_string(a.port()), "--report-html", page("run.html")});
    // Two and a half seconds at 200 requests per second; the JSON report's series has one entry
    // per second of the run.
    ASSERT_EQ(Run({"load", "--family", "general", "--op", "E", "--port", std::to_string(a.port()), "--rate", "200",
                   "--duration", "2.5", "--report-html", page("load.html"), "--report-json", page("load.json")}).status,
              kExitSuccess);
    const std::size_t requests = OperationCatalogue(FamilyNumber(0)).size() + OperationCatalogue(FamilyNumber(1)).size() + OperationCatalogue(FamilyNumber(2)).size();
    const struct {
        const char* page;
        std::string shows;
    } pages[] = {
        {"compare.html", std::to_string(requests) + " requests: " + std::to_string(requests - 1) + " the same, 1 different"},
        {"run.html", "5 requests: "},
        {"load.html", "answers by latency"},
    };
    for (const auto& p : pages) {
        const Rendered rendered = InChromium(page(p.page));
        EXPECT_NE(rendered.dom.find(p.shows), std::string::npos) << p.page << ": " << rendered.dom.substr(0, 400);
        EXPECT_EQ(rendered.console, "") << p.page;
    }
    // The printed count ends with a newline, which is stripped before it goes into the attribute
    // text.
    const std::string seconds = PythonReads("import sys, json; print(len(json.load(open(sys.argv[1]))['series']))", page("load.json"));
    const Rendered load = InChromium(page("load.html"));
    const std::string points = "data-points=\"" + seconds.substr(0, seconds.size() - 1) + "\"";
    // Requests, three latency percentiles, two kinds of failure, one result code, connections.
    EXPECT_EQ(Occurrences(load.dom, "<polyline"), 8u);
    // Every chart's point count must equal the number of seconds in the series.
    EXPECT_EQ(Occurrences(load.dom, points), 8u) << points;
}

// A report of an hour at full rate stays within 5 MB: it grows with the
// seconds, never with the requests.
TEST(LoadHtml, AnHourFitsInFiveMegabytes) {
    // Builds an hour of per-second statistics directly, without any network. With five result
    // codes the page has twelve series of 3600 points: requests, three percentiles, two failure
    // kinds, five codes and connections. 5u << 20 is 5,242,880 bytes.
    load::LoadResult result;
    result.seconds = 3600;
    result.names.resize(5);
    for (std::size_t i = 0; i < 3600; ++i) {
        load::SecondStats second;
        second.answered = 20'000;
        for (const std::int32_t code : {1, -3, -5, -7, -12}) second.codes[code] = 4'000;
        // Every third latency bin is filled, so the percentiles come from many bins.
        for (std::size_t bin = 0; bin < load::SecondStats::kBins; bin += 3) second.latency[bin] = 100;
        second.connections = 64;
        result.series.push_back(second);
    }
    cli::LoadFacts facts;
    facts.names = {"a", "b", "c", "d", "e"};
    const std::string page = cli::LoadHtml(facts, result);
    EXPECT_LT(page.size(), 5u << 20) << page.size();
    RecordProperty("bytes", std::to_string(page.size()));
    // Requests, three percentiles, two kinds of failure, five codes, connections.
    EXPECT_EQ(Occurrences(page, "data-points=\"3600\""), 12u);
}

TEST_F(Cli, LoadRunsManyTerminalsAndReportsCodesAndLatencies) {
    sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
    std::string error;
    ASSERT_TRUE(Succeeded(simulator.Start(), error)) << error;
    const std::string port = std::to_string(simulator.port());
    const std::string json = (dir_ / "load.json").string();
    // P{01..10} names ten terminals with two-digit numbers. The five requests of the set are sent
    // in turn, so 200 requests give 40 of each.
    const Result result = Run({"load", TESTORVEK_EXAMPLES "/delivery.toml", "--port", port, "--terminals", "P{01..10}",
                               "--requests", "200", "--concurrency", "8", "--report-json", json});
    EXPECT_EQ(result.status, kExitSuccess) << result.out << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "load: 10 terminals, 5 requests each in turn, 8 connections, 200 requests");
    EXPECT_NE(result.out.find("\n200 requests in "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nexpectations: 200 met, 0 not\n"), std::string::npos) << result.out;
    // A name wider than its column stands above its figures: the table keeps to 80 columns.
    EXPECT_NE(result.out.find("\narrival scan, my own payload\n                                  40       0 "),
              std::string::npos)
        << result.out;
    // The request name is wider than its column, so it stands on a line of its own and its
    // figures, 40 sent and 0 failed, follow indented.
    EXPECT_LE(WidestLine(result.out.substr(result.out.find("\nlatency (ms)"))), 80u) << result.out;
    EXPECT_EQ(PythonReads("import sys, json; r = json.load(open(sys.argv[1])); "
                          "print(r['terminals'], r['all']['requests'], sum(r['all']['codes'].values()), "
                          "len(r['requests']), r['requests'][0]['name'], r['all']['latency_ms']['p99'] > 0)",
                          json),
              "10 200 200 5 pick-up True\n");

    // No server: every request counted as refused, exit 2; bad input: 64, nothing sent.
    RefusedPort refused;
    // Five requests to a refused port: each is counted under refused, and the exit is a transport
    // failure.
    const Result none = Run({"load", "--family", "scan", "--op", "0", "--port", std::to_string(refused.port()),
                             "--requests", "5", "--terminals", "P1"});
    EXPECT_EQ(none.status, kExitTransportFailure);
    EXPECT_NE(none.out.find("no answer: refused 5,"), std::string::npos) << none.out;
    // Each mistake must give the usage status and its message; none of these commands gets as far
    // as connecting.
    const struct {
        std::vector<std::string> words;
        std::string message;
    } bad[] = {
        {{"load", "--family", "scan", "--terminals", "P{9..1}"}, "--terminals P{9..1}: the range runs"},
        {{"load", "--family", "scan", "--rate", "0"}, "--rate takes a number from"},
        {{"load", "--family", "scan", "--concurrency", "many"}, "--concurrency takes a whole number from 1 to 10000"},
        {{"load", "--family", "scan", "--concurrency", "1.5"}, "--concurrency takes a whole number from 1 to 10000"},
        {{"load"}, "--family is needed"},
        {{"load", TESTORVEK_EXAMPLES "/delivery.toml", "--family", "bag"}, "a set or --family, not both"},
        {{"export-locust", "--family", "bag", "--op", "Z"}, "unknown operation Z in family bag"},
    };
    for (const auto& c : bad) {
        const Result result = Run(c.words);
        EXPECT_EQ(result.status, kExitUsage) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(Cli, TheLocustfileSendsTheSignedBytesAndJudgesAsTheClientDoes) {
    const std::string file = (dir_ / "locustfile.py").string();
    // Port 9 is only written into the file; nothing is sent while exporting.
    const Result result = Run({"export-locust", TESTORVEK_EXAMPLES "/delivery.toml", "--terminals", "P{1..3}",
                               "--port", "9", "-o", file});
    ASSERT_EQ(result.status, kExitSuccess) << result.err;
    // Read without Locust: its three names stand in, so that only this file's
    // own code is tried.
    const std::string prelude =
        "import sys, types, base64; m = types.ModuleType('locust'); m.User = object; m.constant = lambda s: s; "
        "m.task = lambda f: f; sys.modules['locust'] = m; g = {}; exec(open(sys.argv[1]).read(), g); ";
    // The prelude installs a module named locust with just User, constant and task, then executes
    // the file, so only the file's own code runs.
    EXPECT_EQ(PythonReads(prelude + "print(g['SERVER'], len(g['TERMINALS']), len(g['TERMINALS'][0]), g['NAMES'][4], "
                                    "g['EXPECT'][2], g['EXPECT'][4])",
                          file),
              "('127.0.0.1', 9) 3 5 a second scan is refused ('codes', [1, -3]) ('failure', [])\n");

    // The bytes are those the CLI itself would send for that terminal.
    const std::string sent = PythonReads(
        prelude + "sys.stdout.write(g['terminal_requests'](1)[3].decode('latin-1').replace('\\r', '<CR>')"
                  ".split('\\n')[0] + '\\n')",
        file);
    // Terminal 1's fourth request starts with the request line; CR is made visible to show the
    // line ends in CR LF.
    EXPECT_EQ(sent, "POST /cgi-bin/Orvek.dll HTTP/1.0<CR>\n");
    // Terminal 1 is the second of P{1..3}, so its requests carry PID P2.
    EXPECT_EQ(PythonReads(prelude + "print(g['terminal_requests'](1)[3].find(b'%3cPID%3eP2%3c%2fPID%3e') > 0)",
                          file),
              "True\n");

    // Its reading of answers agrees with the client's on a table of answers.
    const std::vector<std::string> answers = {
        "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n-3",
        "HTTP/1.0 200 OK\r\n\r\n  +17 rows",
        "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n12345",
        "HTTP/1.0 200 OK\r\n\r\nOK",
        "HTTP/1.0 404 Not Found\r\n\r\n1",
        "HTTP/1.0 2\x00" "00 OK\r\n\r\n1",
        "HTTP/1.0 200 OK\nX: y\n\n99999999999",
        "HTTP/1.0 200 OK\r\nA: 1\r\nB\r\n\r\n7",
        "HTTP/1.0 200",
    };
    // Each answer is fed to the client's ResponseReader one byte at a time until it is complete or
    // has a bad status; EndPhase then stands for the connection closing until the reader settles.
    // This yields "True code;" or "False None;" per answer.
    std::string expected, table = "[";
    for (const std::string& answer : answers) {
        char header[kResponseField] = {}, body[kResponseField] = {};
        ResponseReader reader(header, body);
        for (const char c : answer) {
            if (reader.phase() == ResponseReader::Phase::kComplete || reader.phase() == ResponseReader::Phase::kBadStatus) break;
            reader.Take(c);
        }
        while (reader.phase() != ResponseReader::Phase::kComplete && reader.phase() != ResponseReader::Phase::kBadStatus) {
            reader.EndPhase();
        }
        const bool ok = reader.phase() == ResponseReader::Phase::kComplete;
        // The code is read only from a complete answer's body; ReadInteger gives no value when the
        // body does not begin with a number.
        const auto code = ok ? ReadInteger(body) : std::nullopt;
        expected += std::string(ok ? "True " : "False ") + (code ? std::to_string(*code) : "None") + ";";
        // Every byte is written as \xNN, so the Python bytes literal reproduces the answer
        // exactly, including the NUL inside the status line.
        std::string escaped;
        for (const unsigned char c : answer) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            escaped += hex;
        }
        table += "b'" + escaped + "',";
    }
    table += "]";
    // The locustfile's own split and result-code functions must produce the same string the
    // client's reader produced for the same answers.
    EXPECT_EQ(PythonReads(prelude + "print(''.join('%s %s;' % (ok, g['_result_code'](body) if ok else None) "
                                    "for ok, body in map(g['_split'], " + table + ")))",
                          file),
              expected + "\n");
}

// The payload file uses LF line ends. The expected request has CR LF between its lines and no
// trailing line end, and every road must send exactly those bytes.
TEST_F(Cli, OneLfPayloadFileIsSignedTheSameOnEveryRoad) {
    const std::string payload = (dir_ / "lf.xml").string();
    std::ofstream(payload, std::ios::binary) << "<OP>0</OP>\n<PID>P7</PID>\n";
    const std::string set = (dir_ / "lf.toml").string();
    std::ofstream(set, std::ios::binary) << "[[request]]\npayload_file = \"lf.xml\"\n";
    // The key, host and API type match the `form` words, so any difference would come from how the
    // road reads the file.
    const auto request = AssembleRequest(GbkText("kk"), GbkText("<OP>0</OP>\r\n<PID>P7</PID>"), CharsetNumber(0), ApiNumber(2), FamilyNumber(0), GbkText("127.0.0.1"));
    const std::string expected = request->header + request->body;
    const std::vector<std::string> form = {"--host", "127.0.0.1", "--api", "raw", "--key", "kk"};
    const auto with = [&](std::vector<std::string> words, std::vector<std::string> more) {
        words.insert(words.end(), form.begin(), form.end());
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };

    const Result preview = Run(with({"preview", "--payload", payload, "--raw"}, {}));
    // The printed signature must equal the one the assembly produced for the expected bytes.
    EXPECT_EQ(preview.out.substr(0, 5 + 32), "MD5: " + request->signature) << preview.err;
    const struct {
        const char* road;
        std::vector<std::string> words;
    } sending[] = {
        {"send", {"send", "--payload", payload}},
        {"run", {"run", set}},
        {"load", {"load", set, "--requests", "1", "--terminals", "P7", "--concurrency", "1"}},
    };
    // Each road gets a fresh single-connection server, and the full received bytes are compared
    // after Join.
    for (const auto& road : sending) {
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        const Result result = Run(with(road.words, {"--port", std::to_string(server.port())}));
        server.Join();
        EXPECT_EQ(result.status, kExitSuccess) << road.road << ": " << result.err << result.out;
        EXPECT_EQ(server.received(), expected) << road.road;
    }
    const std::string locustfile = (dir_ / "lf.py").string(), bytes = (dir_ / "expected.bin").string();
    std::ofstream(bytes, std::ios::binary) << expected;
    ASSERT_EQ(Run(with({"export-locust", set, "--terminals", "P7", "--port", "9", "-o", locustfile}, {})).status,
              kExitSuccess);
    // Terminal 0's first request, built by the locustfile, must equal the saved expected bytes.
    EXPECT_EQ(PythonReads("import sys, types, base64; m = types.ModuleType('locust'); m.User = object; "
                          "m.constant = lambda s: s; m.task = lambda f: f; sys.modules['locust'] = m; g = {}; "
                          "exec(open(sys.argv[1]).read(), g); "
                          "print(g['terminal_requests'](0)[0] == open('" + bytes + "', 'rb').read())",
                          locustfile),
              "True\n");
}

TEST_F(Cli, EveryCommandRefusesTheSameMistakesBeforeSendingAnything) {
    const std::string set = (dir_ / "one.toml").string();
    std::ofstream(set, std::ios::binary) << "[[request]]\n";
    const std::string key = (dir_ / "kf").string();
    std::ofstream(key, std::ios::binary) << "k\n";
    // Aimed at a server through the settings file, so that the command line
    // holds nothing but the mistake.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    // The port comes from the settings file, so the command line holds nothing but the mistake.
    SavedSettings saved;
    saved.port = server.port();
    ASSERT_EQ(SaveSettingsFile(SettingsPath(dir_), saved), SaveOutcome::kSaved);
    // Every command is tried with every mistake, and each must give one identical message on the
    // error stream.
    const std::vector<std::vector<std::string>> commands = {
        {"preview"}, {"send"}, {"run-all"}, {"run", set}, {"load", set, "--requests", "1"}, {"export-locust", set},
    };
    const struct {
        std::vector<std::string> words;
        std::string message;
    } mistakes[] = {
        {{"--key", "AAA", "--key-file", key}, "give key or key_file, not both"},
        {{"--port", "8o"}, "“请填入一个正整数。”"},
        {{"--key-file", (dir_ / "none").string()}, (dir_ / "none").string() + ": no such file"},
        {{"--pid", std::string(31, 'P')}, "“请填入不多于30个的字符。”"},
        {{"--api", "soap"}, "unknown API type soap: nv, std or raw"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& mistake : mistakes) {
        for (std::vector<std::string> words : commands) {
            words.insert(words.end(), mistake.words.begin(), mistake.words.end());
            const Result result = Run(words);
            EXPECT_EQ(result.status, kExitUsage) << words[0] << " " << mistake.message;
            EXPECT_EQ(result.err, "testorvek-cli: " + mistake.message + "\n") << words[0];
            EXPECT_EQ(result.out, "") << words[0];
        }
    }
    // Nothing reached the server: a probe is its first and only connection.
    auto probe = LoopbackRecord(server.port(), "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    // Only the probe connected, so no command sent anything before refusing.
    EXPECT_EQ(RunExchange(*probe), 1);
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(Cli, AFileThatIsNoPayloadOrKeyIsRefusedOnEveryRoad) {
    // Each hostile file is tried as a payload and as a key file, through every command that reads
    // one.
    for (const auto& hostile : MakeHostileFiles(dir_)) {
        const std::string name = hostile.path.string();
        const std::string set = (dir_ / "hostile.toml").string();
        std::ofstream(set, std::ios::binary | std::ios::trunc) << "[[request]]\npayload_file = \"" << name << "\"\n";
        const struct {
            std::vector<std::string> words;
            std::string place;  // before the file's name in the message
        } roads[] = {
            {{"preview", "--payload", name}, ""},
            {{"send", "--payload", name}, ""},
            {{"send", "--key-file", name}, ""},
            {{"run", set}, set + ":2:16: "},
            {{"run", (dir_ / "one.toml").string(), "--key-file", name}, ""},
            {{"load", "--family", "scan", "--key-file", name}, ""},
            {{"export-locust", "--family", "scan", "--key-file", name}, ""},
        };
        // Rewritten on each pass, so the run road with --key-file has a valid set and fails only
        // on the key file.
        std::ofstream(dir_ / "one.toml", std::ios::binary) << "[[request]]\n";
        for (const auto& road : roads) {
            const Result result = Run(road.words);
            EXPECT_EQ(result.status, kExitUsage) << hostile.label << ": " << road.words[0];
            // The message must begin with the program's prefix, then the place if any, then the
            // file's name.
            EXPECT_EQ(result.err.find("testorvek-cli: " + road.place + name), 0u) << result.err;
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(Cli, AnOptionACommandDoesNotTakeIsAMistake) {
    const std::string report = (dir_ / "x.xml").string(), recorded = (dir_ / "y.toml").string();
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"sample", "--family", "bag", "--junit", report}, "sample does not take --junit"},
        {{"sample", "--family", "bag", "--rate", "5"}, "sample does not take --rate"},
        {{"sample", "--family", "bag", "--fail-fast"}, "sample does not take --fail-fast"},
        {{"sample", "--family", "bag", "--save-to", recorded}, "sample does not take --save-to"},
        {{"codes", "--family", "bag", "--host", "h"}, "codes does not take --host"},
        {{"preview", "--timeout", "3"}, "preview does not take --timeout"},
        {{"run-all", "--save-to", recorded}, "run-all does not take --save-to"},
        {{"send", "--port", "1", "--port", "2"}, "--port is given twice"},
        {{"send", "extra"}, "unexpected argument extra"},
        {{"--junit", report, "sample", "--family", "bag"}, "sample does not take --junit"},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.words);
        EXPECT_EQ(result.status, kExitUsage) << c.message;
        EXPECT_EQ(result.err, "testorvek-cli: " + c.message + "\n");
        EXPECT_EQ(result.out, "");
    }
    // A refused command creates neither the report nor the recorded set it was given.
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(recorded));
    // The help is made from what each command reads.
    for (const char* command : {"sample", "preview", "send", "run-all", "run", "load", "export-locust", "codes"}) {
        // Each command's help starts with its own usage line and lists only the options that
        // command reads.
        const Result help = Run({command, "--help"});
        EXPECT_EQ(help.status, kExitSuccess);
        EXPECT_EQ(help.out.rfind(std::string("usage: testorvek-cli ") + command + " ", 0), 0u) << help.out;
    }
    EXPECT_NE(Run({"send", "--help"}).out.find("  --save-to SET"), std::string::npos);
    EXPECT_NE(Run({"run", "--help"}).out.find("  --file-root DIR"), std::string::npos);
    // Options may stand before the command, as scripts write them.
    const Result before = Run({"--settings", (dir_ / "none.ini").string(), "sample", "--family", "bag"});
    // --settings before the command is accepted, and naming a file that does not exist is no
    // mistake for sample.
    EXPECT_EQ(before.status, kExitSuccess) << before.err;
    EXPECT_EQ(Run({"sample", "--help"}).out.find("--save-to"), std::string::npos);
}

TEST_F(Cli, ReplaySendsASavedRequestByteForByte) {
    // A saved request: a header whose Host line names the server, and a body.
    const auto assembled = AssembleRequest(GbkText("k"), GbkText(Gbk("<OP>0</OP>\r\n<CID>现金</CID>")), CharsetNumber(0), ApiNumber(1), FamilyNumber(1), GbkText("127.0.0.1"));
    // The saved file holds the exact header and body, with a Host line naming the server, just as
    // they would go out.
    const std::string bytes = assembled->header + assembled->body;
    const std::string saved = (dir_ / "first.request").string();
    std::ofstream(saved, std::ios::binary) << bytes;
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3"), Close()});
    // --port sends the saved bytes to the scripted server without changing them.
    const Result result = Run({"replay", saved, "--port", std::to_string(server.port())});
    server.Join();
    EXPECT_EQ(server.received(), bytes);
    EXPECT_EQ(result.status, kExitPlatformFailure) << result.err;
    // -3 explained by the family the request names (scan), as the window would.
    EXPECT_NE(result.out.find("该票业务记录已经送达，不能操作"), std::string::npos) << result.out;

    // A file without an HTTP request line is refused before any connection.
    const std::string notHttp = (dir_ / "x.request").string();
    std::ofstream(notHttp, std::ios::binary) << "hello";
    const struct {
        std::vector<std::string> words;
        std::string message;
    } bad[] = {
        {{"replay"}, "replay needs a NAME.request file"},
        {{"replay", (dir_ / "none.request").string()}, (dir_ / "none.request").string() + ": no such file"},
        {{"replay", notHttp}, notHttp + " holds no HTTP request"},
        {{"replay", saved, "--pid", "P1"}, "replay does not take --pid"},
    };
    for (const auto& c : bad) {
        const Result refused = Run(c.words);
        EXPECT_EQ(refused.status, kExitUsage);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
}

// Whatever a server or a file name brings reaches the terminal, a report or
// generated code escaped for where it goes.
TEST_F(Cli, HostileAnswersAndNamesAreShownNotObeyed) {
    const std::string hostile = "1\x1b]0;title\x07\x1b[2J\x9b";
    // Once with escaping and once with --raw, each against a fresh server.
    for (const bool raw : {false, true}) {
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + hostile), Close()});
        std::vector<std::string> words = {"send", "--port", std::to_string(server.port())};
        if (raw) words.push_back("--raw");
        const Result result = Run(words);
        if (raw) {
            EXPECT_NE(result.out.find(hostile), std::string::npos);  // --raw: the bytes as they came
        } else {
            // Escape and bell must not reach a terminal as bytes; they are printed as \x escapes
            // in upper-case hex.
            EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
            EXPECT_EQ(result.out.find('\x07'), std::string::npos);
            EXPECT_NE(result.out.find("1\\x1B]0;title\\x07\\x1B[2J"), std::string::npos) << result.out;
        }
    }
    // A reader whose own code page is 936 gets the bytes as they are, but not
    // the controls.
    environment_.utf8Output = false;
    // With UTF-8 output off, text is printed as code page 936 bytes, but control bytes are still
    // escaped.
    ScriptedServer gbkReader({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + hostile), Close()});
    const Result gbk = Run({"send", "--port", std::to_string(gbkReader.port())});
    EXPECT_EQ(gbk.out.find('\x1b'), std::string::npos) << gbk.out;
    EXPECT_NE(gbk.out.find("1\\x1B]0;title\\x07\\x1B[2J"), std::string::npos) << gbk.out;
    EXPECT_NE(gbk.out.find("\xca\xfd\xbe\xdd\xcc\xe1\xbd\xbb\xb3\xc9\xb9\xa6"), std::string::npos);  // 数据提交成功, code page 936
    // Restored so the rest of the test prints UTF-8 again.
    environment_.utf8Output = true;

    // A request's name with an escape sequence in it: shown in every table
    // and line run prints, never obeyed.
    {
        ScriptedServer named({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3"), Close()});
        const std::string set = (dir_ / "named.toml").string();
        std::ofstream(set, std::ios::binary) << "[defaults]\nport = " << named.port()
                                             << "\n[[request]]\nname = \"x\\u001b]0;title\\u0007\"\n";
        const Result result = Run({"run", set});
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find('\x07'), std::string::npos) << result.out;
        const std::string table = result.out.substr(result.out.rfind("\nfile "));
        // The name is shown escaped in its column, followed by a blank.
        EXPECT_NE(table.find("\nnamed.toml         x\\x1B]0;title\\x07 "), std::string::npos) << table;
    }

    // A set whose file name is not UTF-8 (a GBK name on Linux) and whose
    // request name holds U+FFFF: both reports stay well-formed.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3\x01\xff"), Close()});
    // The file name's bytes are not valid UTF-8, and the request name holds U+FFFF; the answer
    // body ends in a control byte and an invalid byte.
    const std::string set = (dir_ / "\xc5\xc9\xcb\xcd.toml").string();
    std::ofstream(set, std::ios::binary) << "[defaults]\nport = " << server.port() << "\n[[request]]\nname = \"a\\uFFFFb\"\n";
    const std::string junit = (dir_ / "r.xml").string(), json = (dir_ / "r.json").string();
    EXPECT_EQ(Run({"run", set, "--junit", junit, "--report-json", json}).status, kExitPlatformFailure);
    // Bytes that are not UTF-8 appear as \xNN in the classname, and U+FFFF becomes the replacement
    // character, so the XML stays well-formed.
    EXPECT_EQ(PythonReads("import sys, xml.etree.ElementTree as E; c = E.parse(sys.argv[1]).getroot().find('.//testcase'); "
                          "print(c.get('classname'), c.get('name'))",
                          junit),
              "\\xC5\\xC9\\xCB\\xCD.toml a\xef\xbf\xbd" "b\n");
    // chr(92) is a backslash; building it this way keeps backslashes out of a script that the
    // shell sees inside double quotes.
    EXPECT_EQ(PythonReads("import sys, json; r = json.load(open(sys.argv[1], encoding='utf-8')); "
                          "b = chr(92); print(r['sets'][0]['file'].endswith(b + 'xC5' + b + 'xC9' + b + 'xCB' + b + 'xCD.toml'))",
                          json),
              "True\n");

    // A set name that would end a comment line in the locustfile: still a
    // comment, and loading the file runs nothing of it.
    const fs::path injected = dir_ / "INJECTED";
    // The file name holds newlines and a line of Python. In the generated file it must stay inside
    // a comment.
    const std::string evil = (dir_ / "x\nimport os; os.system('touch INJECTED')\n#.toml").string();
    std::ofstream(evil, std::ios::binary) << "[[request]]\n";
    const std::string locustfile = (dir_ / "evil.py").string();
    ASSERT_EQ(Run({"export-locust", evil, "--terminals", "P1", "--port", "9", "-o", locustfile}).status, kExitSuccess);
    // The file is compiled and then run from its own directory, so a stray command that creates
    // INJECTED would create it where the check looks.
    EXPECT_EQ(PythonReads("import sys, types, py_compile; py_compile.compile(sys.argv[1], doraise=True); "
                          "m = types.ModuleType('locust'); m.User = object; m.constant = lambda s: s; "
                          "m.task = lambda f: f; sys.modules['locust'] = m; import os; "
                          "os.chdir(os.path.dirname(sys.argv[1])); exec(open(sys.argv[1]).read(), {}); print('loaded')",
                          locustfile),
              "loaded\n");
    EXPECT_FALSE(fs::exists(injected));
}

// The locustfile keeps the first terminal's requests whole and the others as
// patches over them: every terminal's bytes still come out exactly as the
// plan made them, whatever the length of its number.
TEST_F(Cli, TheLocustfileRebuildsEveryTerminalsBytes) {
    // Two requests whose payloads hold {{PID}} marks, one with two of them, with the raw API type
    // on the second.
    const std::string set = (dir_ / "two.toml").string();
    std::ofstream(set, std::ios::binary) << "[defaults]\nport = 9\n[[request]]\npayload = \"<OP>A</OP><PID>{{PID}}</PID>\"\n"
                                             "[[request]]\napi = \"raw\"\npayload = \"<PID>{{PID}}</PID><X>{{PID}}</X>\"\n";
    auto loaded = sets::LoadRequestSet(set);
    ASSERT_TRUE(loaded.ok());
    std::vector<std::string> pids;
    // P1 to P9 are two characters long and P10 to P12 three, so the patches over the first
    // terminal's bytes must cope with a change of length.
    for (int i = 1; i <= 12; ++i) pids.push_back(std::string("P").append(std::to_string(i)));  // 2 and 3 characters long
    sets::RunSettings settings;
    // The plan is built the way the CLI builds it, with default run settings; every request's
    // bytes are joined with a separator line.
    auto plan = load::PlanFromSet((*loaded), settings, pids);
    ASSERT_TRUE(plan.ok());
    std::string expected;
    for (const auto& terminal : (*plan).terminals) {
        for (const auto& request : terminal) expected.append(request.bytes).append("\n--\n");
    }

    // The CLI's own plan, written out and read back.
    const std::string locustfile = (dir_ / "two.py").string(), dump = (dir_ / "dump.bin").string();
    ASSERT_EQ(Run({"export-locust", set, "--terminals", "P{1..12}", "-o", locustfile}).status, kExitSuccess);
    // The locustfile's bytes for all twelve terminals are written to a file in the same order with
    // the same separators.
    PythonReads("import sys, types; m = types.ModuleType('locust'); m.User = object; m.constant = lambda s: s; "
                "m.task = lambda f: f; sys.modules['locust'] = m; g = {}; exec(open(sys.argv[1]).read(), g); "
                "open('" + dump + "', 'wb').write(b''.join(r + b'\\n--\\n' for t in range(12) "
                "for r in g['terminal_requests'](t)))",
                locustfile);
    std::ifstream in(dump, std::ios::binary);
    // Equality shows that every terminal's bytes, rebuilt from the patches, are exactly those of
    // the plan.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

}  // namespace
