/*
 * Tests request sets: TOML files that list requests with shared defaults, expected result codes
 * and captures from answers. LoadRequestSet and ParseRequestSet turn a file into a RequestSet,
 * resolving payload and key files against the set's folder and reporting mistakes as line:column.
 * Fields layers merge settings, and FillPlaces substitutes {{name}} values. RunSet sends each
 * request in order and records a StepResult, with values captured from one answer feeding the
 * places of later requests. SetExitStatus and the report writers then summarize the results.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "codec/codec.h"
#include "gbk_text.h"
#include "hostile_files.h"
#include "sets/request_set.h"
#include "scripted_server.h"
#include "sets/set_reports.h"
#include "sets/set_runner.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::sets;
using namespace orvek::testing;
namespace fs = std::filesystem;

class SetFile : public ::testing::Test {
protected:
    // Writes the bytes unchanged and in binary, so each test controls line endings, BOMs and
    // encodings exactly.
    fs::path Write(const std::string& name, const std::string& bytes) const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The set, or the error without the file name in front.
    Result<RequestSet> Load(const std::string& toml) const {
        const fs::path path = Write("set.toml", toml);
        auto loaded = LoadRequestSet(path);
        if (const Error* error = loaded.failed()) {
            const std::string prefix = path.string() + ":";
            // A rfind at position 0 is a prefix test. Only the leading set path and its colon are
            // removed, leaving "line:column: message"; file names inside the message stay.
            if (error->reason.rfind(prefix, 0) == 0) return Error{error->reason.substr(prefix.size())};
        }
        return loaded;
    }

    TemporaryDirectory directory_{"orvek-sets"};
    // Declared after directory_ so the reference binds to an already built path, since members are
    // initialized in declaration order.
    const fs::path& dir_ = directory_.path();
};

TEST_F(SetFile, MistakesAreNamedByLineAndColumn) {
    // Places count from 1. For "request = 1", 1:11 points at the value. Errors about a whole
    // request point at its [[request]] line, column 1, and errors about the whole file point at
    // 1:1.
    const struct {
        std::string toml;
        std::string error;
    } cases[] = {
        {"[[request]]\nname = \"a\"\nexpect = \n", "3:10: "},  // toml++'s own words follow
        {"[[request]]\nnmae = \"a\"\n", "2:1: unknown key 'nmae'"},
        {"[defaults]\nhots = \"h\"\n[[request]]\n", "2:1: unknown key 'hots'"},
        {"title = \"x\"\n[[request]]\n", "1:1: unknown key 'title'"},
        {"[defaults]\nport = 8080\n", "1:1: no [[request]] in the set"},
        {"request = 1\n", "1:11: requests are written [[request]]"},
        {"[[request]]\nfamily = \"Scan\"\n", "2:10: family is general, scan or bag"},
        {"[[request]]\nfamily = \"bag\"\nop = \"Z\"\n", "3:6: unknown operation Z in family bag"},
        {"[[request]]\nop = \"0\"\npayload = \"<OP>0</OP>\"\n", "1:1: give one of op, payload and payload_file"},
        {"[[request]]\npayload_file = \"missing.xml\"\n", "2:16: " + (dir_ / "missing.xml").string() + ": no such file"},
        {"[defaults]\nkey = \"a\"\nkey_file = \"k\"\n[[request]]\n", "3:12: give key or key_file, not both"},
        {"[[request]]\nkey_file = \"k\"\nkey = \"a\"\n", "2:12: give key or key_file, not both"},
        {"[[request]]\nkey_file = \"none.key\"\n", "2:12: " + (dir_ / "none.key").string() + ": no such file"},
        {"[[request]]\npayload = \"x\"\npayload_charset = \"gbk\"\n", "3:19: payload_charset goes with payload_file"},
        {"[[request]]\nexpect = \"ok\"\n", "2:10: expect is a code, a list of codes, \"success\" or \"failure\""},
        {"[[request]]\nexpect = []\n", "2:10: expect lists at least one code"},
        {"[[request]]\nexpect = [1, 2.5]\n", "2:14: a result code is a whole number"},
        {"[[request]]\nexpect = 3000000000\n", "2:10: a result code is a whole number"},
        {"[[request]]\ncapture = { n = \"line:0\" }\n", "2:17: line:N counts from 1"},
        {"[[request]]\ncapture = { n = \"word:2\" }\n", "2:17: a capture is \"line:N\" or \"re:EXPR\""},
        {"[[request]]\ncapture = { n = \"re:<NUM>.*</NUM>\" }\n", "2:17: the expression needs a group ( ) to capture"},
        {"[[request]]\ncapture = { n = \"re:(\" }\n", "2:17: bad regular expression: "},
        {"[[request]]\ncapture = \"line:1\"\n", "2:11: capture is a table of names"},
        {"[[request]]\ncapture = { n = \"re:" + std::string(400, '(') + std::string(400, ')') + "\" }\n",
         "2:17: an expression is at most 500 characters"},
        {"[defaults]\nport = -1\n[[request]]\n", "2:8: port is a whole number from 0"},
        {"[defaults]\nport = \"80\"\n[[request]]\n", "2:8: port is a whole number from 0"},
        {"[defaults]\ntimeout = 0\n[[request]]\n", "2:11: timeout is more than 0 and at most 3600 seconds"},
        {"[defaults]\nutf8 = 1\n[[request]]\n", "2:8: utf8 is true or false"},
        {"[defaults]\napi = \"soap\"\n[[request]]\n", "2:7: api is nv, std or raw"},
        {"[defaults]\npid = 7\n[[request]]\n", "2:7: pid is a text in quotes"},
        // Beyond ASCII only in strings and comments; elsewhere it never reaches the parser.
        {"[[request]]\nname = \"x\" 。\n", "2:12: '。' outside quotes (text other than ASCII goes in a string)"},
        {"[[request]]\nname = '''a'''''\nop = \"0\" Ś\n", "3:10: 'Ś' outside quotes"},
        {"[[request]]\nname = \"\"\"a\\\"\"\"\"\" 取\n", "2:19: '取' outside quotes"},
        {"[[request]]\n取件 = 1\n", "2:1: '取' outside quotes"},
        {"[[request]]\nport = 0bx\"Ò\"\n", "2:12: 'Ò' outside quotes"},  // a quote within a bare token
        // Places after text beyond ASCII are counted in characters.
        {"[[request]]\ncapture = { \"名字\" = \"line:0\" }\n", "2:20: line:N counts from 1"},
        {"[[request]]\nname = '取件'\nfamily = \"取\"\n", "3:10: family is general, scan or bag"},
        {"[[request]]\nname = \"\\取\"\n", "2:9: "},  // not an escape TOML knows
        {"[[request]]\nname = \"\xff\"\n", "2:9: the text is not UTF-8 here"},
        // Bounded before the parser, which recurses for each part and bracket.
        {"[[request]]\n" + [] {
             // The key is 'a' followed by 250000 '.a' parts. The 'a' is in column 1 and the n-th
             // dot in column 2n, so the 33rd dot, the first past the limit, is in column 66.
             std::string key = "a";
             for (int i = 0; i < 250000; ++i) key += ".a";
             return key;
         }() + " = 1\n",
         "2:66: more than 32 dots in one line outside strings"},
        {"[[request]]\nx = " + std::string(40, '[') + "\n", "2:37: brackets nested more than 32 deep"},
        {"[[request]]\nx = " + std::string(20, '{') + std::string(20, '[') + "\n", "2:37: brackets nested more than 32 deep"},
    };
    // In the bracket cases, "x = " takes four columns, so the 33rd opening bracket is at column
    // 37, whether braces and square brackets are mixed or not.
    for (const auto& c : cases) {
        // Columns count characters, not bytes: in the capture case with a two-character name, the
        // value's opening quote is character 20 of its line.
        const auto loaded = Load(c.toml);
        ASSERT_TRUE(!loaded.ok()) << c.toml;
        const std::string& message = loaded.error().reason;
        // Only a prefix is compared, so where the expected text ends in ": ", whatever follows
        // comes from toml++ or the regex library.
        EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.toml;
    }
    // A missing set file is reported under its full path, with no line or column.
    const auto missing = LoadRequestSet(dir_ / "none.toml");
    ASSERT_TRUE(!missing.ok());
    EXPECT_EQ(missing.error().reason, (dir_ / "none.toml").string() + ": no such file");
}

TEST_F(SetFile, ReadsDefaultsRequestsPayloadsAndExpectations) {
    Write("gbk.xml", Gbk("<KIND>0</KIND>\n<TRACKPLACE>上海</TRACKPLACE>\n"));
    // A UTF-8 file with a BOM and CR LF line ends; the set declares it as utf-8 below.
    Write("utf8.xml", "\xEF\xBB\xBF<KIND>1</KIND>\r\n<NEXTSTATION>苏州</NEXTSTATION>");
    fs::create_directory(dir_ / "keys");
    Write("keys/platform.key", "k1\n");
    const auto loaded = Load(R"(
[defaults]
host = "10.0.0.5"
port = 8080
key_file = "keys/platform.key"
cid = "现金"
api = "std"
utf8 = true
timeout = 2.5

[[request]]
op = "A"  # 查件: the text of a comment is free

[[request]]
name = "from a file"
family = "scan"
payload_file = "gbk.xml"
pid = "P02"
expect = [1, -3]
body_contains = "到站"
capture = { item = 're:<NUM>(.*?)</NUM>', second = "line:2" }

[[request]]
family = "scan"
payload_file = "utf8.xml"
payload_charset = "utf-8"
expect = "failure"

[[request]]
name = '取件 "quoted" \d'
family = "bag"
payload = """
<KIND>{{K}}</KIND>
<PID>{{PID}}</PID>"""
expect = -7
)");
    ASSERT_TRUE(loaded.ok()) << loaded.error().reason;
    const RequestSet& set = (*loaded);
    EXPECT_EQ(set.defaults.host, "10.0.0.5");
    // The port is kept as text, even when written as a TOML integer.
    EXPECT_EQ(set.defaults.port, "8080");
    EXPECT_EQ(set.defaults.keyFile, dir_ / "keys/platform.key");  // relative to the set
    EXPECT_EQ(set.defaults.cid, "现金");                            // UTF-8 as written
    EXPECT_EQ(set.defaults.utf8, true);
    EXPECT_EQ(set.defaults.timeout, 2.5);
    ASSERT_EQ(set.requests.size(), 4u);

    const SetRequest& first = set.requests[0];
    EXPECT_EQ(first.name, "request at line 11");
    EXPECT_EQ(first.family, FamilyNumber(0));
    EXPECT_EQ(first.operation, 10);  // A comes after 0 to 9
    // A request given by op carries no payload.
    EXPECT_FALSE(first.payload);
    // With no expect, success is expected.
    EXPECT_EQ(first.expect.kind, Expectation::Kind::kSuccess);

    const SetRequest& second = set.requests[1];
    EXPECT_EQ(second.fields.pid, "P02");
    // The GBK file stays GBK, but its LF line ends become CR LF.
    EXPECT_EQ(second.payload, Gbk("<KIND>0</KIND>\r\n<TRACKPLACE>上海</TRACKPLACE>\r\n"));
    EXPECT_EQ(second.expect.codes, (std::vector<std::int32_t>{1, -3}));
    EXPECT_EQ(second.expect.bodyContains, "到站");
    ASSERT_EQ(second.captures.size(), 2u);
    EXPECT_EQ(second.captures[0].name, "item");
    // A "re:" capture keeps its expression without the prefix, and a "line:" capture keeps only
    // its number. Captures keep the order they were written in.
    EXPECT_EQ(second.captures[0].pattern, "<NUM>(.*?)</NUM>");
    EXPECT_EQ(second.captures[1].line, 2);
    EXPECT_EQ(ExpectationText(second.expect), "[1, -3] and the body contains \"到站\"");
    // Passing true leaves out the body condition.
    EXPECT_EQ(ExpectationText(second.expect, true), "[1, -3]");

    // The UTF-8 file is converted to GBK, its BOM is dropped and its CR LF line ends are kept.
    EXPECT_EQ(set.requests[2].payload, Gbk("<KIND>1</KIND>\r\n<NEXTSTATION>苏州</NEXTSTATION>"));
    EXPECT_EQ(set.requests[2].expect.kind, Expectation::Kind::kFailure);
    // TOML drops the newline right after the opening quotes; the rest gets CR LF.
    EXPECT_EQ(set.requests[3].payload, "<KIND>{{K}}</KIND>\r\n<PID>{{PID}}</PID>");
    EXPECT_EQ(ExpectationText(set.requests[3].expect), "-7");
    EXPECT_EQ(set.requests[3].name, "取件 \"quoted\" \\d");  // a literal string, backslash and all
}

TEST_F(SetFile, APayloadOrKeyFileThatIsNoFileStopsTheSetAtItsPlace) {
    // Each hostile path is tried both as a payload file and as a default key file. Either way, the
    // error points at the value's place and names the file: 'payload_file = "' is 15 characters
    // wide, so that value starts at 2:16, and 'key_file = "' puts its value at 2:12.
    for (const auto& hostile : MakeHostileFiles(dir_)) {
        // generic_string uses forward slashes, which a TOML basic string takes literally, whereas
        // backslashes would be read as escapes.
        const std::string name = hostile.path.generic_string();
        const struct {
            std::string toml, place;
        } roads[] = {
            {"[[request]]\npayload_file = \"" + name + "\"\n", "2:16: "},
            {"[defaults]\nkey_file = \"" + name + "\"\n[[request]]\n", "2:12: "},
        };
        for (const auto& road : roads) {
            const auto loaded = Load(road.toml);
            ASSERT_TRUE(!loaded.ok()) << hostile.label;
            const std::string& message = loaded.error().reason;
            EXPECT_EQ(message.substr(0, road.place.size()), road.place) << message;
            EXPECT_NE(message.find(PathUtf8(hostile.path.filename())), std::string::npos) << message;
        }
    }
}

TEST(SetFields, LaterLayersWinAndTheNearerKeyWinsWhole) {
    Fields settings;
    settings.host = "a";
    settings.key = "from-environment";
    settings.port = "80";
    Fields set;
    set.host = "b";
    set.keyFile = "set.key";
    Fields request;
    request.pid = "P9";
    Fields commandLine;
    commandLine.port = "9000";

    // Each With lays the later layer on top: values that are set win, and unset ones keep the
    // earlier value. So host comes from the set, port from the command line and pid from the
    // request.
    const Fields merged = settings.With(set).With(request).With(commandLine);
    EXPECT_EQ(merged.host, "b");
    EXPECT_EQ(merged.port, "9000");
    EXPECT_EQ(merged.pid, "P9");
    EXPECT_FALSE(merged.key);  // the set's key file replaces the environment's key
    EXPECT_EQ(merged.keyFile, fs::path("set.key"));
    EXPECT_FALSE(merged.GivesKeyAndKeyFile());

    Fields typed;
    typed.key = "typed";
    // The reverse holds too: a typed key clears an earlier key file.
    const Fields again = merged.With(typed);
    EXPECT_EQ(again.key, "typed");
    EXPECT_FALSE(again.keyFile);

    // Both in one layer is a mistake the form refuses, whichever road brings it.
    Fields both;
    both.key = "k";
    both.keyFile = "k.key";
    FormState form;
    // ApplyLayer rejects a layer that carries both and leaves the form's key as it was.
    EXPECT_EQ(ApplyLayer(form, both).error().reason, kKeyAndKeyFileMessage);
    EXPECT_EQ(form.key, FormState{}.key);
}

TEST_F(SetFile, PayloadAndKeyFilesComeFromTheSetsFolderUnlessARootIsAllowed) {
    fs::create_directories(dir_ / "sets" / "sub");
    std::ofstream(dir_ / "outside.xml", std::ios::binary) << "<OP>0</OP>";
    std::ofstream(dir_ / "sets" / "sub" / "inside.xml", std::ios::binary) << "<OP>1</OP>";
#ifndef _WIN32
    // The link sits inside the set's folder but points outside it.
    fs::create_symlink(dir_ / "outside.xml", dir_ / "sets" / "link.xml");
#endif
    // Rewrites the same set file for each case. A root, when given, widens the folder that files
    // may come from.
    const auto load = [&](const std::string& file, const std::optional<fs::path>& root = {}) {
        const fs::path set = dir_ / "sets" / "set.toml";
        std::ofstream(set, std::ios::binary | std::ios::trunc) << "[[request]]\npayload_file = \"" << file << "\"\n";
        return LoadRequestSet(set, root);
    };
    const struct {
        std::string file;
        bool taken;
    } cases[] = {
        {"sub/inside.xml", true},
        {"../outside.xml", false},
        {"sub/../../outside.xml", false},
        {(dir_ / "outside.xml").generic_string(), false},
#ifndef _WIN32
        {"link.xml", false},  // a link is followed, and where it leads counts
#endif
    };
    // Relative, climbing, absolute and linked paths are all judged by where they finally lead;
    // only sub/inside.xml stays within the set's folder.
    for (const auto& c : cases) {
        const auto loaded = load(c.file);
        EXPECT_EQ(loaded.ok(), c.taken) << c.file;
        if (!c.taken) {
            const std::string& message = loaded.error().reason;
            // A refusal points at the value's place and says how to allow another root.
            EXPECT_NE(message.find(":2:16: "), std::string::npos) << message;
            EXPECT_NE(message.find("(--file-root DIR allows another)"), std::string::npos) << message;
        }
    }
    // Allowed by the user: a root above the set's folder.
    const auto allowed = load("../outside.xml", dir_);
    ASSERT_TRUE(allowed.ok()) << allowed.error().reason;
    EXPECT_EQ((*allowed).requests[0].payload, "<OP>0</OP>");
}

TEST(SetNames, FamiliesAndApiTypesAreSpelledAsTheCommandLineSpellsThem) {
    const struct {
        const char* name;
        std::optional<ActionKind> family;
    } families[] = {{"general", FamilyNumber(0)}, {"scan", FamilyNumber(1)}, {"bag", FamilyNumber(2)}, {"1", FamilyNumber(1)}, {"RirXbag", FamilyNumber(2)}, {"Scan", std::nullopt},
                    {"3", std::nullopt}, {"RirScannv", std::nullopt}, {"", std::nullopt}};
    // Names are matched exactly. Lowercase names, 1 and RirXbag are taken; a capitalized name, 3,
    // RirScannv and an empty name are not.
    for (const auto& c : families) EXPECT_EQ(ParseFamily(c.name), c.family) << c.name;
    EXPECT_EQ(ParseApiType("std"), ApiNumber(1));
    // API names are case-sensitive too.
    EXPECT_EQ(ParseApiType("STD"), std::nullopt);
    // A set file's family field accepts the same spellings that ParseFamily does.
    const auto loaded = ParseRequestSet("[[request]]\nfamily = \"RirScan\"\nop = \"1\"\n", "names.toml");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ((*loaded).requests[0].family, FamilyNumber(1));
}

TEST(SetPlaces, EveryKnownNameIsFilledAndTheFirstUnknownOneNamed) {
    const std::map<std::string, std::string> values = {{"PID", "P01"}, {"item", Gbk("件")}, {"empty", ""}};
    const struct {
        std::string text;
        std::string filled;
        std::optional<std::string> unknown;
    } cases[] = {
        {"<PID>{{PID}}</PID>", "<PID>P01</PID>", std::nullopt},
        {"{{item}}{{item}}{{empty}}.", Gbk("件件."), std::nullopt},
        {"no places", "no places", std::nullopt},
        {"{{PID}", "{{PID}", std::nullopt},       // not closed: left as it is
        {"{ {PID}}", "{ {PID}}", std::nullopt},   // not a place
        {"{{{PID}}}", "{{{PID}}}", "{PID"},      // the name runs to the first }}
        {"{{pid}}", "{{pid}}", "pid"},            // names are case-sensitive
        {"{{PID}} {{NUM}}", "{{PID}} {{NUM}}", "NUM"},  // nothing is changed on failure
        {"{{\"{{\"}}PID}} {{PID}}", "{{PID}} P01", std::nullopt},  // a quoted name is itself: "{{" as text
    };
    // FillPlaces is all or nothing: for an unknown name it reports the first one and leaves the
    // text unchanged. A name runs from "{{" to the first "}}", so "{{{PID}}}" asks for "{PID". A
    // quoted name stands for its own text, which here yields a literal "{{".
    for (const auto& c : cases) {
        GbkText text(c.text);
        const Done filled = FillPlaces(text, values);
        EXPECT_EQ(filled.failed() ? std::optional(filled.error().reason) : std::nullopt,
                  c.unknown ? std::optional("nothing to put in {{" + *c.unknown + "}}") : std::nullopt)
            << c.text;
        EXPECT_EQ(text, c.filled) << c.text;
    }
}

// Runs against a scripted server that gives every connection the same answer.
class SetRun : public SetFile {
protected:
    RequestSet Parse(const std::string& toml) const {
        auto loaded = Load(toml);
        if (auto* error = loaded.failed()) ADD_FAILURE() << error->reason;
        return (*loaded);
    }
    std::vector<StepResult> Run(const RequestSet& set, RunHooks hooks = {}) {
        // A fixed clock makes the {{DATE}} place predictable.
        settings_.clock = [] { return LocalTime{2026, 12, 13, 9, 5, 7}; };
        return RunSet(set, settings_, hooks);
    }
    RunSettings settings_;
};

TEST_F(SetRun, CapturesAndPlacesReachTheWire) {
    // The server gives each of two connections the same script, one per request. The body's third
    // line is what the line:3 capture takes.
    ScriptedServer server(
        {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + Gbk("1\r\n<NUM>TS99</NUM>\r\n第二行\r\n")), Close()}, 2);
    // Both requests inherit port, raw api, pid and cid from the defaults. The second's payload
    // uses the first's captures plus DATE and CID.
    const RequestSet set = Parse("[defaults]\nport = " + std::to_string(server.port()) +
                                 "\napi = \"raw\"\npid = \"P01\"\ncid = \"现金\"\n"
                                 "[[request]]\nop = \"A\"\nexpect = 1\nbody_contains = \"第二\"\n"
                                 "capture = { item = \"re:<NUM>(.*?)</NUM>\", third = \"line:3\" }\n"
                                 "[[request]]\npayload = \"<NUM>{{item}}</NUM><X>{{third}}</X><D>{{DATE}}</D>{{CID}}\"\n");
    const auto results = Run(set);
    server.Join();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].met) << results[0].problem;
    EXPECT_EQ(results[0].exchange.code, 1);
    EXPECT_TRUE(results[1].met) << results[1].problem;
    // The filled payload reaches the wire in GBK, with the fixed clock's time written with dots
    // and colons, followed by the MD5 element.
    EXPECT_NE(server.received().find(Gbk("<NUM>TS99</NUM><X>第二行</X><D>2026.12.13 09:05:07</D>现金<MD5>")),
              std::string::npos)
        << server.received();
    EXPECT_EQ(SetExitStatus(results), 0);
}

TEST_F(SetRun, UnmetExpectationsAreExplainedAndFailFastStops) {
    // Every request gets the answer -3 with the body "ok".
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3\r\nok"), Close()}, 5);
    const std::string port = std::to_string(server.port());
    const RequestSet set = Parse("[defaults]\nport = " + port +
                                 "\n"
                                 "[[request]]\nexpect = \"failure\"\nbody_contains = \"no\"\n"
                                 "[[request]]\nexpect = [1, 2]\n"
                                 "[[request]]\nexpect = -3\ncapture = { x = \"line:5\" }\n"
                                 "[[request]]\npayload = \"{{x}}\"\n"
                                 "[[request]]\nexpect = -3\n");
    auto results = Run(set);
    ASSERT_EQ(results.size(), 5u);
    const char* problems[] = {"the body does not contain \"no\"", "expected [1, 2], got -3",
                              "capture x found nothing", "nothing to put in {{x}}", ""};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].problem, problems[i]) << i;
        EXPECT_EQ(results[i].met, problems[i][0] == '\0') << i;
    }
    EXPECT_FALSE(results[3].sent);  // a place without a value sends nothing
    // Unmet expectations give status 1.
    EXPECT_EQ(SetExitStatus(results), 1);

    settings_.failFast = true;
    results = Run(set);
    // With failFast, the run ends after the first unmet request.
    ASSERT_EQ(results.size(), 1u);
}

TEST_F(SetRun, TheCommandLineBeatsTheSetAndNoAnswerIsStatusTwo) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    RefusedPort refused;
    // Both requests aim at a refused port, the second through its own port key.
    const RequestSet set = Parse("[defaults]\nport = " + std::to_string(refused.port()) +
                                 "\n[[request]]\n[[request]]\nport = " + std::to_string(refused.port()) + "\n");
    auto results = Run(set);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].sent);
    EXPECT_FALSE(results[0].answered());
    EXPECT_EQ(results[0].problem, "no connection: 连接被拒绝 (connection refused)");
    // A request sent but never answered makes the whole run status 2.
    EXPECT_EQ(SetExitStatus(results), 2);

    // Aimed elsewhere from outside: the first request reaches the server; the
    // stop switch, asked before each request, ends the run there.
    settings_.overrides.port = std::to_string(server.port());
    int started = 0;
    RunHooks hooks;
    hooks.onStart = [&](const SetRequest&, std::size_t) { ++started; };
    // The stop switch is consulted before each request. It is false before the first and true once
    // that request's onStart has run, so only one result comes back.
    hooks.stopped = [&] { return started == 1; };
    results = Run(set, hooks);
    server.Join();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].met) << results[0].problem;
    EXPECT_EQ(SetExitStatus(results), 0);
}

TEST_F(SetRun, AnExchangeWithoutAResultCodeSaysHowItEnded) {
    const struct {
        std::vector<ScriptStep> script;
        std::string problem;
    } cases[] = {
        {{ReadRequest(), Send("HTTP/1.0 501 Unsupported method ('POST')\r\n\r\n"), Close()},
         "the server answered \"HTTP/1.0 501 Unsupported method ('POST')\""},
        {{ReadRequest(), Close()}, "the server closed the connection without answering"},
        {{ReadRequest(), Pause(1500), Close()}, "no answer within 0.3 s"},
        {{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nOK"), Close()}, "the answer carried no result code"},
    };
    for (const auto& c : cases) {
        ScriptedServer server(c.script);
        // timeout = 0.3 produces the "0.3 s" in the silence case's text, and the 1500 ms pause
        // outlasts it.
        const RequestSet set = Parse("[defaults]\ntimeout = 0.3\nport = " + std::to_string(server.port()) +
                                     "\n[[request]]\n");
        const auto results = Run(set);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].problem, c.problem);
        // Any ending without a result code gives status 2.
        EXPECT_EQ(SetExitStatus(results), 2) << c.problem;
    }
}

TEST_F(SetRun, AFormThatFailsItsChecksSendsNothing) {
    // The last: a payload beyond the form's 4,094 bytes once its places are
    // filled, refused by the form's rule as a file's or a typed one is.
    const RequestSet set = Parse("[[request]]\npid = \"" + std::string(31, 'P') + "\"\n[[request]]\nport = 70000\n" +
                                 "[[request]]\npid = \"P01\"\npayload = \"" + std::string(4092, 'a') + "{{PID}}\"\n");
    const auto results = Run(set);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].problem, "“请填入不多于4094个的字符。”");
    for (const StepResult& result : results) {
        EXPECT_FALSE(result.sent);
        EXPECT_FALSE(result.problem.empty());
    }
    // Failed checks count as unmet expectations, status 1, not as missing answers.
    EXPECT_EQ(SetExitStatus(results), 1);
}

TEST_F(SetRun, AnExpressionOverTheLongestAnswerEndsWithoutExhaustingTheStack) {
    // An answer as long as is read, one repetition over nearly all of it.
    const std::string body = "1\r\n<NUM>" + std::string(RESPONSE_LIMIT - 14, 'x') + "</NUM>";
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + body), Close()});
    const RequestSet set = Parse("[defaults]\nport = " + std::to_string(server.port()) +
                                 "\n[[request]]\ncapture = { n = \"re:<NUM>(.*?)</NUM>\" }\n");
    const auto results = Run(set);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].met) << results[0].problem;
    // The whole body is kept, up to the limit.
    EXPECT_EQ(results[0].exchange.body.size(), static_cast<std::size_t>(RESPONSE_LIMIT));
}

TEST_F(SetRun, AnExpressionTakesTimeLinearInTheAnswer) {
    // Nested repetition against an answer that almost matches: a
    // backtracking matcher takes time doubling with every byte here.
    const std::string body = "1\r\n" + std::string(RESPONSE_LIMIT - 4, 'a') + "b";
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + body), Close()});
    const RequestSet set = Parse("[defaults]\nport = " + std::to_string(server.port()) +
                                 "\n[[request]]\ncapture = { v = \"re:(a+)+$\", w = \"re:^1\\\\r\\\\n(a{3})\" }\n");
    const auto results = Run(set);
    ASSERT_EQ(results.size(), 1u);
    // The problem names v, the capture that found nothing.
    EXPECT_EQ(results[0].problem, "capture v found nothing");
}

// The reports show every byte of an answer, past a NUL too; the page its
// lines without the carriage returns that end them, JUnit with them.
TEST(Reports, ShowEveryByteOfAnAnswer) {
    RequestSet set;
    set.file = "day.toml";
    SetRequest request;
    request.name = "q";
    request.expect.kind = Expectation::Kind::kCodes;
    request.expect.codes = {-3};
    set.requests.push_back(request);
    StepResult result;
    result.request = &set.requests.front();
    result.sent = true;
    result.exchange.ending = Ending::kAnswered;
    result.exchange.code = 1;
    // The literal holds a NUL, so its length of 14 is given explicitly; it also ends with an ESC
    // sequence.
    result.exchange.body = std::string("1\r\nab\0cd\r\n\x1b[2J", 14);
    result.exchange.response = "HTTP/1.0 200 OK\r\n\r\n" + result.exchange.body;
    result.problem = "expected -3, got 1";
    const orvek::sets::SetRun run{set, {result}};
    // One run, viewed as a span of length 1.
    const std::string page = HtmlReport(std::span(&run, 1));
    // The page shows NUL and ESC as \x00 and \x1B and drops each CR before its LF, so no \x0D
    // appears.
    EXPECT_NE(page.find("ab\\x00cd\n\\x1B[2J"), std::string::npos) << page;
    EXPECT_EQ(page.find("\\x0D"), std::string::npos);
    const std::string junit = JUnitXml(SetSuites(std::span(&run, 1)));
    // JUnit keeps the CR as the character reference &#13;.
    EXPECT_NE(junit.find("ab\\x00cd&#13;\n\\x1B[2J"), std::string::npos) << junit;
}

}  // namespace
