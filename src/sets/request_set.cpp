/*
 * Reads a request set written in TOML into a RequestSet, and a file of connection fields into
 * Fields. The text is read whole under a size limit, rewritten by ToAsciiToml, parsed by toml++,
 * and then walked by Reader. Reader checks every key and value and throws a Problem carrying a
 * position for the first mistake. ParseRequestSet and LoadFieldsFile catch that Problem, and
 * toml++'s parse_error, and turn either into a "file:line:column: message" Error, mapping the
 * column back to the unrewritten text with OriginalColumn. Reader keeps the set's folder and the
 * allowed root, and uses them only to place and confine the files named by key_file and
 * payload_file.
 */
#include "sets/request_set.h"

#include <cstdint>
#include <optional>
#include <re2/re2.h>
#include <set>
#include <toml++/toml.h>

#include "codec/codec.h"
#include "request/catalogue.h"
#include "request/form_input.h"
#include "request/input_files.h"
#include "sets/toml_ascii.h"

namespace orvek::sets {
namespace {

// Longest accepted "re:" expression, counted after the prefix, for both ignore rules and captures.
constexpr std::size_t kPatternLimit = 500;
// Far more than any set a person writes; a set file is read whole.
constexpr std::size_t kSetFileLimit = 16u << 20;

// A mistake at a place in the file.
struct Problem {
    // A position in the rewritten ASCII text; the line is reported unchanged, while the column is
    // converted with OriginalColumn before it reaches the user.
    toml::source_position where;
    std::string what;
};

// Turns toml++ tables into Fields and SetRequest values, and throws a Problem at the first mistake
// it finds. Only Inside uses directory_ and root_.
class Reader {
public:
    Reader(std::filesystem::path directory, std::filesystem::path root)
        : directory_(std::move(directory)), root_(std::move(root)) {}

    // The first pass refuses any key outside kFieldNames and `others`, so a misspelt key stops the
    // read instead of being ignored. `others` holds the request keys for a [[request]], "ignore"
    // for [defaults] and nothing for a fields file. Each field stays empty when its key is absent.
    Fields ReadFields(const toml::table& table, const std::set<std::string>& others) {
        for (const auto& [key, node] : table) {
            const std::string name(key.str());
            if (kFieldNames.count(name) == 0 && others.count(name) == 0) {
                throw Problem{key.source().begin, "unknown key '" + name + "'"};
            }
        }
        Fields fields;
        fields.host = Text(table, "host");
        fields.key = Text(table, "key");
        if (const auto file = Text(table, "key_file")) fields.keyFile = Inside(*file, Where(table, "key_file"));
        if (fields.GivesKeyAndKeyFile()) throw Problem{Where(table, "key_file"), kKeyAndKeyFileMessage};
        // Read now as well, so that a key file that cannot be taken stops the
        // set before anything is sent.
        if (fields.keyFile) {
            // The key read here is thrown away; only its failure matters, and fields.keyFile keeps
            // just the path.
            const auto key = ReadKeyFile(*fields.keyFile);
            if (const auto* error = key.failed()) throw Problem{Where(table, "key_file"), error->reason};
        }
        fields.pid = Text(table, "pid");
        fields.cid = Text(table, "cid");
        if (const auto api = Text(table, "api")) {
            if (!ParseApiType(*api)) throw Problem{Where(table, "api"), "api is nv, std or raw"};
            fields.api = api;
        }
        if (const toml::node* port = table.get("port")) {
            const auto number = port->value<std::int64_t>();
            // Accepts 0 through 0xFFFFFFFF (4294967295) and stores the number as decimal text, so
            // port = 8080 becomes "8080". A float such as 8080.0 is refused by is_integer.
            if (!port->is_integer() || !number || *number < 0 || *number > 0xFFFFFFFFll) {
                throw Problem{port->source().begin, "port is a whole number from 0"};
            }
            fields.port = std::to_string(*number);
        }
        if (const toml::node* utf8 = table.get("utf8")) {
            if (!utf8->is_boolean()) throw Problem{utf8->source().begin, "utf8 is true or false"};
            fields.utf8 = utf8->value<bool>();
        }
        if (const toml::node* timeout = table.get("timeout")) {
            const auto seconds = timeout->value<double>();
            // Zero and negatives are refused and 3600 itself is allowed, so timeout = 3600 passes
            // and 3600.5 does not.
            if (!seconds || *seconds <= 0 || *seconds > 3600) {
                throw Problem{timeout->source().begin, "timeout is more than 0 and at most 3600 seconds"};
            }
            fields.timeout = seconds;
        }
        return fields;
    }

    SetRequest ReadRequest(const toml::table& table) {
        static const std::set<std::string> kRequestKeys = {"name",         "family",      "op",      "payload",
                                                           "payload_file", "payload_charset", "expect", "body_contains",
                                                           "capture",      "ignore"};
        SetRequest request;
        request.line = static_cast<int>(table.source().begin.line);
        request.fields = ReadFields(table, kRequestKeys);
        request.name = Text(table, "name").value_or("request at line " + std::to_string(request.line));
        request.family = Family(table);
        const auto op = Text(table, "op");
        const auto inlinePayload = Text(table, "payload");
        const auto payloadFile = Text(table, "payload_file");
        // For example, giving both op and payload makes `given` 2, which is refused; giving none
        // makes it 0, which passes.
        const int given = (op ? 1 : 0) + (inlinePayload ? 1 : 0) + (payloadFile ? 1 : 0);
        if (given > 1) throw Problem{table.source().begin, "give one of op, payload and payload_file"};
        if (op) {
            // The operation is looked up within the request's family, so Family must have run
            // first; the same op name may be unknown in another family.
            const auto position = OperationPosition(request.family, *op);
            if (!position) {
                throw Problem{Where(table, "op"), UnknownOperationMessage(request.family, *op)};
            }
            request.operation = *position;
        }
        // Line ends as the window's payload has them, whatever the file has.
        if (inlinePayload) request.payload = GbkText(FormLineEnds(Utf8ToGbkText(*inlinePayload)));
        if (payloadFile) request.payload = ReadPayload(table, *payloadFile);
        if (table.contains("payload_charset") && !payloadFile) {
            throw Problem{Where(table, "payload_charset"), "payload_charset goes with payload_file"};
        }
        request.expect = ReadExpectation(table);
        // Read after ReadExpectation, so the body text is added to whatever expect set rather than
        // replacing it.
        if (const auto contains = Text(table, "body_contains")) request.expect.bodyContains = contains;
        if (const toml::node* captures = table.get("capture")) request.captures = ReadCaptures(*captures);
        if (const toml::node* ignore = table.get("ignore")) request.ignore = ReadIgnore(*ignore);
        return request;
    }

private:
    // The connection keys; in a fields file these are the only keys allowed.
    static inline const std::set<std::string> kFieldNames = {"host", "port",  "key",     "key_file", "pid",
                                                             "cid",  "api",   "utf8",    "timeout"};

    // Falls back to the table's own start when the key is absent, so a Problem always has a
    // position.
    static toml::source_position Where(const toml::table& table, const char* key) {
        const toml::node* node = table.get(key);
        return node != nullptr ? node->source().begin : table.source().begin;
    }

    // An absent key gives nullopt, which callers read as "not given"; a key present with a
    // non-string value throws instead.
    static std::optional<std::string> Text(const toml::table& table, const char* key) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_string()) throw Problem{node->source().begin, std::string(key) + " is a text in quotes"};
        return node->value<std::string>();
    }

    // No family key means kGeneral; any name ParseFamily does not know is refused.
    static ActionKind Family(const toml::table& table) {
        const auto name = Text(table, "family");
        if (!name) return ActionKind::kGeneral;
        if (const auto family = ParseFamily(*name)) return *family;
        throw Problem{Where(table, "family"), "family is general, scan or bag"};
    }

    // Without payload_charset the file's charset is detected. Only the exact strings "gbk" and
    // "utf-8" choose one, so "GBK" is refused.
    GbkText ReadPayload(const toml::table& table, const std::string& file) {
        const auto charset = Text(table, "payload_charset");
        FileCharset reading = FileCharset::kDetect;
        if (charset == "gbk") {
            reading = FileCharset::kGbk;
        } else if (charset == "utf-8") {
            reading = FileCharset::kUtf8;
        } else if (charset) {
            throw Problem{Where(table, "payload_charset"), "payload_charset is gbk or utf-8"};
        }
        auto read = ReadPayloadFile(Inside(file, Where(table, "payload_file")), reading);
        if (auto* error = read.failed()) throw Problem{Where(table, "payload_file"), error->reason};
        return (*read).payload;
    }

    // A file a set names, placed against the set's folder; one that leaves
    // the root (the set's folder, unless the user allows another) is refused:
    // a shared set must not send the machine's other files to its host.
    std::filesystem::path Inside(const std::string& file, const toml::source_position& where) const {
        // Two tests must both pass: a lexical one against the normalised root, and, when
        // weakly_canonical gives a path, the resolved one against the resolved root, which also
        // catches a link leading outside. For example, with the set in /sets and file "../etc/x",
        // the path is /etc/x, its relative form starts with "..", and it is refused. The lexical
        // path is returned, not the resolved one.
        const std::filesystem::path path = (directory_ / Utf8Path(file)).lexically_normal();
        std::error_code error;
        const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
        const std::filesystem::path root = std::filesystem::weakly_canonical(root_, error);
        const auto within = [](const std::filesystem::path& inner, const std::filesystem::path& outer) {
            const auto relative = inner.lexically_relative(outer);
            // An empty relative path means no relation, such as another drive, and counts as
            // outside; the root itself gives "." and counts as inside.
            return !relative.empty() && *relative.begin() != "..";
        };
        if (!within(path, root_.lexically_normal()) || (!real.empty() && !within(real, root))) {
            throw Problem{where, PathUtf8(path) + " is outside " + PathUtf8(root_) +
                                     ", the folder files of this set may come from (--file-root DIR allows another)"};
        }
        return path;
    }

    // Only integers that fit in 32 bits are accepted: 3000000000 is refused, and so are a float
    // and a boolean.
    static std::int32_t Code(const toml::node& node) {
        const auto code = node.value<std::int64_t>();
        if (!node.is_integer() || !code || *code < INT32_MIN || *code > INT32_MAX) {
            throw Problem{node.source().begin, "a result code is a whole number"};
        }
        return static_cast<std::int32_t>(*code);
    }

    // An absent key or "success" keeps the default Expectation. "failure" sets kFailure. An
    // integer or a list of integers sets kCodes. Any other value, such as true, reaches Code and
    // is refused there.
    static Expectation ReadExpectation(const toml::table& table) {
        Expectation expect;
        const toml::node* node = table.get("expect");
        if (node == nullptr) return expect;  // success, as a tester means by default
        if (node->is_string()) {
            const std::string word = *node->value<std::string>();
            if (word == "success") return expect;
            if (word == "failure") {
                expect.kind = Expectation::Kind::kFailure;
                return expect;
            }
            throw Problem{node->source().begin, "expect is a code, a list of codes, \"success\" or \"failure\""};
        }
        expect.kind = Expectation::Kind::kCodes;
        if (const toml::array* list = node->as_array()) {
            if (list->empty()) throw Problem{node->source().begin, "expect lists at least one code"};
            for (const toml::node& item : *list) expect.codes.push_back(Code(item));
        } else {
            expect.codes.push_back(Code(*node));
        }
        return expect;
    }

public:
    // Public so that ParseRequestSet can read the ignore list in [defaults] directly. Each rule is
    // checked, and its expression compiled only to test it, but the rule is stored as its original
    // text: "line:3" is kept as "line:3". "header:" followed by nothing (size 7) is refused.
    static IgnoreRules ReadIgnore(const toml::node& node) {
        constexpr char kWhat[] = "ignore is a list of \"line:N\", \"re:EXPR\" and \"header:NAME\"";
        const toml::array* list = node.as_array();
        if (list == nullptr) throw Problem{node.source().begin, kWhat};
        IgnoreRules rules;
        for (const toml::node& item : *list) {
            const auto rule = item.value<std::string>();
            // value<std::string> above is only dereferenced after this check has confirmed a
            // string.
            if (!item.is_string()) throw Problem{item.source().begin, kWhat};
            if (rule->rfind("line:", 0) == 0) {
                const auto n = ParseUnsignedText(rule->substr(5));
                if (!n || *n < 1 || *n > 100000) throw Problem{item.source().begin, "line:N counts from 1"};
            } else if (rule->rfind("re:", 0) == 0) {
                // Subtracting 3 gives the expression's length without its "re:" prefix: "re:abc"
                // gives 3.
                if (rule->size() - 3 > kPatternLimit) {
                    throw Problem{item.source().begin, "an expression is at most " + std::to_string(kPatternLimit) + " characters"};
                }
                RE2::Options options;
                options.set_log_errors(false);
                const RE2 expression(rule->substr(3), options);
                if (!expression.ok()) throw Problem{item.source().begin, "bad regular expression: " + expression.error()};
            } else if (rule->rfind("header:", 0) != 0 || rule->size() == 7) {
                throw Problem{item.source().begin, kWhat};
            }
            rules.push_back(*rule);
        }
        return rules;
    }

private:
    // Reads a table of name to rule. A "line:N" rule stores N, from 1 to 100000. A "re:" rule is
    // compiled once, shared through a shared_ptr, and must have at least one capturing group, so
    // "re:abc" is refused and "re:(abc)" is accepted.
    static std::vector<Capture> ReadCaptures(const toml::node& node) {
        const toml::table* table = node.as_table();
        if (table == nullptr) throw Problem{node.source().begin, "capture is a table of names"};
        std::vector<Capture> captures;
        for (const auto& [key, value] : *table) {
            Capture capture;
            capture.name = std::string(key.str());
            if (!value.is_string()) throw Problem{value.source().begin, "a capture is \"line:N\" or \"re:EXPR\""};
            const std::string rule = *value.value<std::string>();
            if (rule.rfind("line:", 0) == 0) {
                const std::string number = rule.substr(5);
                const auto n = ParseUnsignedText(number);
                if (!n || *n < 1 || *n > 100000) throw Problem{value.source().begin, "line:N counts from 1"};
                capture.line = static_cast<int>(*n);
            } else if (rule.rfind("re:", 0) == 0) {
                capture.pattern = rule.substr(3);
                if (capture.pattern.size() > kPatternLimit) {
                    throw Problem{value.source().begin,
                                  "an expression is at most " + std::to_string(kPatternLimit) + " characters"};
                }
                RE2::Options options;
                options.set_log_errors(false);
                auto expression = std::make_shared<const RE2>(capture.pattern, options);
                if (!expression->ok()) {
                    throw Problem{value.source().begin, "bad regular expression: " + expression->error()};
                }
                if (expression->NumberOfCapturingGroups() < 1) {
                    throw Problem{value.source().begin, "the expression needs a group ( ) to capture"};
                }
                capture.expression = std::move(expression);
            } else {
                throw Problem{value.source().begin, "a capture is \"line:N\" or \"re:EXPR\""};
            }
            captures.push_back(std::move(capture));
        }
        return captures;
    }

    std::filesystem::path directory_;
    std::filesystem::path root_;
};

}  // namespace

// Reading errors from ReadTextFile, including a file over kSetFileLimit, are passed through
// unchanged.
Result<RequestSet> LoadRequestSet(const std::filesystem::path& file,
                                                  const std::optional<std::filesystem::path>& fileRoot) {
    auto text = ReadTextFile(file, kSetFileLimit);
    if (auto* error = text.failed()) return *error;
    return ParseRequestSet((*text), file, fileRoot);
}

// Messages look like "set.toml:3:7: what", except that a ToAsciiToml failure gets only the name
// and the reason. Relative files are placed against the set's absolute folder. The file root
// defaults to that folder; a given fileRoot is made absolute against the current directory.
Result<RequestSet> ParseRequestSet(std::string_view text, const std::filesystem::path& file,
                                                   const std::optional<std::filesystem::path>& fileRoot) {
    const std::string name = PathUtf8(file);
    const auto place = [&name](std::uint32_t line, std::uint32_t column, const std::string& what) {
        return Error{name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what};
    };
    auto rewritten = ToAsciiToml(text);
    if (const auto* error = rewritten.failed()) return Error{name + ":" + error->reason};
    const AsciiToml& ascii = *rewritten;
    const auto at = [&](const toml::source_position& where, const std::string& what) {
        return place(where.line, ascii.OriginalColumn(where.line, where.column), what);
    };
    toml::table document;
    try {
        document = toml::parse(ascii.text, name);
    } catch (const toml::parse_error& error) {
        return at(error.source().begin, std::string(error.description()));
    }
    RequestSet set;
    set.file = file;
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    Reader reader(folder, fileRoot ? std::filesystem::absolute(*fileRoot) : folder);
    try {
        for (const auto& [key, node] : document) {
            const std::string top(key.str());
            // Only [defaults] and [[request]] may appear at the top level.
            if (top != "defaults" && top != "request") throw Problem{key.source().begin, "unknown key '" + top + "'"};
        }
        if (const toml::node* defaults = document.get("defaults")) {
            if (!defaults->is_table()) throw Problem{defaults->source().begin, "[defaults] is a table"};
            set.defaults = reader.ReadFields(*defaults->as_table(), {"ignore"});
            // The defaults' ignore rules are kept in set.ignore, apart from the default Fields.
            if (const toml::node* ignore = defaults->as_table()->get("ignore")) set.ignore = Reader::ReadIgnore(*ignore);
        }
        const toml::node* requests = document.get("request");
        if (requests == nullptr) throw Problem{{1, 1}, "no [[request]] in the set"};
        const toml::array* list = requests->as_array();
        // A single [request] table or a plain value such as request = 5 is not an array and is
        // refused here.
        if (list == nullptr) throw Problem{requests->source().begin, "requests are written [[request]]"};
        for (const toml::node& node : *list) {
            if (!node.is_table()) throw Problem{node.source().begin, "requests are written [[request]]"};
            set.requests.push_back(reader.ReadRequest(*node.as_table()));
        }
    } catch (const Problem& problem) {
        return at(problem.where, problem.what);
    }
    return set;
}

// Reads a file of connection fields only, at its top level, with no [defaults] or [[request]]. The
// root is the file's own folder, so a key_file must lie beneath it.
Result<Fields> LoadFieldsFile(const std::filesystem::path& file) {
    auto text = ReadTextFile(file, kSetFileLimit);
    if (auto* error = text.failed()) return *error;
    const std::string name = PathUtf8(file);
    auto rewritten = ToAsciiToml(*text);
    const auto place = [&name](std::uint32_t line, std::uint32_t column, const std::string& what) {
        return Error{name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what};
    };
    if (const auto* error = rewritten.failed()) return Error{name + ":" + error->reason};
    const AsciiToml& ascii = *rewritten;
    // Both kinds of error are caught around the parse and the read alike, and are placed the same
    // way as in ParseRequestSet.
    try {
        const toml::table document = toml::parse(ascii.text, name);
        const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
        Reader reader(folder, folder);
        return reader.ReadFields(document, {});
    } catch (const toml::parse_error& error) {
        return place(error.source().begin.line, ascii.OriginalColumn(error.source().begin.line, error.source().begin.column),
                     std::string(error.description()));
    } catch (const Problem& problem) {
        return place(problem.where.line, ascii.OriginalColumn(problem.where.line, problem.where.column), problem.what);
    }
}

}  // namespace orvek::sets
