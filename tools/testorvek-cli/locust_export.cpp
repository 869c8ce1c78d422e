// export-locust: a locustfile whose users are the terminals, each sending
// its requests as bytes signed here.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <variant>

#include "codec/codec.h"
#include "reports/report_text.h"
#include "run/exit_status.h"
#include "testorvek-cli/load_command.h"
#include "testorvek-cli/load_source.h"

namespace orvek::cli {
namespace {

// Where `bytes` differs from `base` (of the same length): runs of differing
// bytes, joined when fewer than 8 equal bytes lie between them, as
// [offset, "base64"] pairs. Terminals of one pattern differ from each other
// in their terminal number and signature only: a few dozen bytes a request.
std::string Patches(std::string_view base, std::string_view bytes) {
    std::string patches = "[";
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == base[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1, same = 0;
        for (std::size_t k = i + 1; k < bytes.size() && same < 8; ++k) {
            if (bytes[k] == base[k]) {
                ++same;
            } else {
                same = 0;
                end = k + 1;
            }
        }
        patches.append(patches.size() > 1 ? ", [" : "[").append(std::to_string(i)).append(", \"");
        patches.append(Base64(bytes.substr(i, end - i))).append("\"]");
        i = end;
    }
    return patches + "]";
}

// Each terminal's requests in turn, exact to the byte: the first terminal's
// in full (base64), every other's as patches over them, or in full where
// its length differs. Taken one terminal at a time, as the plan makes them.
class TerminalTable {
public:
    void Take(std::vector<load::PlannedRequest>&& terminal) {
        if (first_.empty()) first_ = terminal;
        rows_ += rows_.empty() ? "    [" : ",\n    [";
        for (std::size_t i = 0; i < terminal.size(); ++i) {
            const std::string& bytes = terminal[i].bytes;
            const std::string& base = first_[i].bytes;
            rows_.append(i ? ", " : "");
            if (bytes.size() == base.size()) {
                rows_.append(Patches(base, bytes));
            } else {
                rows_.append("\"").append(Base64(bytes)).append("\"");
            }
        }
        rows_ += "]";
    }

    // What comes before the rows, and the rows with what closes them.
    std::string Head() const {
        std::string text = "# Each terminal's requests in turn, exact to the byte: the first terminal's\n"
                           "# in full (base64); the others' as [offset, bytes] patches over them, or in\n"
                           "# full (a string) where a request's length differs.\nBASE = [";
        for (std::size_t i = 0; i < first_.size(); ++i) {
            text.append(i ? ", \"" : "\"").append(Base64(first_[i].bytes)).append("\"");
        }
        // Read as JSON: Python parses a table of a hundred thousand terminals
        // as source ten times slower.
        return text + "]\nTERMINALS = json.loads(r'''[\n";
    }
    const std::string& rows() const { return rows_; }
    static constexpr std::string_view kEnd = "\n]''')\n";

private:
    std::vector<load::PlannedRequest> first_;
    std::string rows_;
};

// The generated file: its data are filled in above this text. The reading of
// a response follows the client's own rules (a status line holding "200",
// the header block ending at a line feed fewer than five bytes after the
// previous one, the body up to its Content-Length, the result code the
// number at its head), so that Locust judges an answer as TestOrvek does.
constexpr char kLocustBody[] = R"PY(

def _result_code(body):
    """The number at the head of the body: blanks, a sign, digits; None without a digit."""
    body = body.split(b"\0", 1)[0]
    i = 0
    while i < len(body) and body[i] in b" \t\n\v\f\r":
        i += 1
    negative = False
    if i < len(body) and body[i] in b"+-":
        negative = body[i] == ord("-")
        i += 1
    start, value = i, 0
    while i < len(body) and 48 <= body[i] <= 57:
        value = min(value * 10 + body[i] - 48, 2**31)
        i += 1
    if i == start:
        return None
    return -value if negative else min(value, 2**31 - 1)


def _content_length(header):
    at = header.lower().find(b"content-length: ")
    if at < 0:
        return RESPONSE_LIMIT
    value = _result_code(header[at + 16:]) or 0
    return value if 1 <= value <= RESPONSE_LIMIT else RESPONSE_LIMIT


def _split(response):
    """(status line holds 200, body) as the client reads the bytes."""
    end = response.find(b"\n")
    status = response if end < 0 else response[:end + 1]
    if b"200" not in status.split(b"\0", 1)[0]:
        return False, b""
    position = reference = len(status)
    while position < len(response):
        if response[position] == 10:
            if position - reference < 5:
                break
            reference = position
        position += 1
    header = response[:position]
    return True, response[position + 1:position + 1 + _content_length(header)]


def terminal_requests(number):
    """The exact bytes of terminal `number`'s requests, in turn."""
    requests = []
    for index, entry in enumerate(TERMINALS[number]):
        if isinstance(entry, str):
            requests.append(base64.b64decode(entry))
            continue
        request = bytearray(_BASE[index])
        for offset, patch in entry:
            piece = base64.b64decode(patch)
            request[offset:offset + len(piece)] = piece
        requests.append(bytes(request))
    return requests


_BASE = [base64.b64decode(request) for request in BASE]


def _holds(expectation, code):
    kind, codes = expectation
    if kind == "success":
        return code > SUCCESS_ABOVE
    if kind == "failure":
        return code <= SUCCESS_ABOVE
    return code in codes


_users = itertools.count()


class Terminal(User):
    """A handheld terminal: its requests in turn, each over a new connection."""

    wait_time = constant(0)

    def on_start(self):
        worker = getattr(self.environment.runner, "worker_index", 0) or 0
        self.requests = terminal_requests((worker * 7919 + next(_users)) % len(TERMINALS))
        self.turn = 0

    @task
    def next_request(self):
        index = self.turn % len(self.requests)
        self.turn += 1
        started = time.perf_counter()
        response, exception = b"", None
        try:
            with socket.create_connection(SERVER, timeout=TIMEOUT) as connection:
                connection.sendall(self.requests[index])
                while True:
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    response += chunk
            ok, body = _split(response)
            code = _result_code(body) if ok else None
            if not ok:
                exception = RuntimeError("status line without 200: %r" % response.split(b"\n", 1)[0][:80])
            elif code is None:
                exception = RuntimeError("no result code")
            elif not _holds(EXPECT[index], code):
                exception = RuntimeError("result code %d, expected %s" % (code, EXPECT_TEXT[index]))
        except OSError as error:
            exception = error
        self.environment.events.request.fire(
            request_type="POST", name=NAMES[index], response_time=(time.perf_counter() - started) * 1000.0,
            response_length=len(response), exception=exception, context={})
)PY";

}  // namespace

int ExportLocust(const LoadSource& source, const std::optional<std::string>& outputFile, std::ostream& out,
                 std::ostream& err) {
    // A hundred thousand terminals' requests are never held at once: each is
    // written into the table as it is made.
    TerminalTable table;
    const load::TakeTerminal take = [&table](std::vector<load::PlannedRequest>&& terminal) {
        table.Take(std::move(terminal));
    };
    auto made = MakePlan(source, &take);
    if (const Error* error = made.failed()) {
        err << "testorvek-cli: " << error->reason << '\n';
        return kExitUsage;
    }
    const Planned& planned = (*made);
    std::ostringstream py;
    py << "# A locustfile for the Orvek platform's terminal interface, written by\n"
       << "# testorvek-cli export-locust"
       << (source.setFile ? " from " + ShownAsUtf8(PathUtf8(Utf8Path(*source.setFile).filename()), true, false)
                          : std::string(" from the samples of a family"))
       << ":\n# " << planned.terminals << " terminals, " << planned.set.requests.size()
       << " requests each, signed by TestOrvek (nothing is signed here).\n"
       << "#   one machine:  locust -f THIS_FILE --headless -u 100 -r 100 -t 60s\n"
       << "#   a cluster:    locust -f THIS_FILE --master   (then on each load machine)\n"
       << "#                 locust -f THIS_FILE --worker --master-host MASTER\n"
       << "import base64\nimport itertools\nimport json\nimport socket\nimport time\n\n"
       << "import locust\nfrom locust import User, constant, task\n\n"
       << "# Debian's python3-locust 2.12 carries an empty version, and a master turns\n"
       << "# away every worker that reports none. Each process of a cluster loads this\n"
       << "# file, so each reports the same stand-in.\n"
       << "_runners = getattr(locust, \"runners\", None)\n"
       << "if _runners is not None and not getattr(_runners, \"__version__\", \"x\"):\n"
       << "    _runners.__version__ = \"2.12-debian\"\n\n";
    char address[32];
    const auto* octets = reinterpret_cast<const unsigned char*>(&planned.plan.addressBe);
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    py << "SERVER = (\"" << address << "\", " << planned.plan.port << ")\n"
       << "TIMEOUT = " << planned.timeoutMs / 1000.0 << "\n"
       << "RESPONSE_LIMIT = " << RESPONSE_LIMIT << "\n"
       << "SUCCESS_ABOVE = " << kSuccessAbove << "  # a result code above it is success\n"
       << "NAMES = [";
    for (std::size_t i = 0; i < planned.plan.names.size(); ++i) py << (i ? ", " : "") << JsonText(planned.plan.names[i]);
    py << "]\nEXPECT = [";
    for (std::size_t i = 0; i < planned.set.requests.size(); ++i) {
        const sets::Expectation& expect = planned.set.requests[i].expect;
        const char* kind = expect.kind == sets::Expectation::Kind::kSuccess   ? "success"
                           : expect.kind == sets::Expectation::Kind::kFailure ? "failure"
                                                                              : "codes";
        py << (i ? ", " : "") << "(\"" << kind << "\", [";
        for (std::size_t k = 0; k < expect.codes.size(); ++k) py << (k ? ", " : "") << expect.codes[k];
        py << "])";
    }
    py << "]\nEXPECT_TEXT = [";
    for (std::size_t i = 0; i < planned.set.requests.size(); ++i) {
        py << (i ? ", " : "") << JsonText(sets::ExpectationText(planned.set.requests[i].expect, true));
    }
    py << "]\n" << table.Head();
    // The rows go out as they are, never copied.
    const std::string head = py.str();
    const std::string_view pieces[] = {head, table.rows(), TerminalTable::kEnd, kLocustBody};
    if (!outputFile) {
        for (const std::string_view piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return kExitSuccess;
    }
    if (!WriteTextFile(*outputFile, pieces)) {
        err << "testorvek-cli: cannot write " << *outputFile << '\n';
        return kExitUsage;
    }
    return kExitSuccess;
}

}  // namespace orvek::cli
