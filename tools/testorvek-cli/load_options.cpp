/*
 * Declares the options that load and export-locust share and turns a parsed command line into a
 * LoadSource. The source is either a set file with its file root (the one positional argument) or
 * a family with an optional operation. The settings layers from LayeredSettings and the terminal
 * pattern are copied onto it in either case.
 */
#include "testorvek-cli/load_options.h"

#include <cstdio>
#include <cstdlib>

#include "testorvek-cli/form_options.h"

namespace orvek::cli {

const DeclaredOption kTerminals{"--terminals", "PATTERN", "terminal numbers, e.g. P{0001..2000} (default P{0001..0100})"};
const DeclaredOption kRate{"--rate", "N",
                       "requests a second in all, started on schedule whatever\nthe latency (latency counts from the "
                       "scheduled moment)"};
const DeclaredOption kConcurrency{"--concurrency", "N", "connections at once (default 64; with --rate the most at once)"};
const DeclaredOption kDuration{"--duration", "SECONDS", "how long (default 10 s), or"};
const DeclaredOption kRequests{"--requests", "N", "how many requests"};
const DeclaredOption kThreads{"--threads", "N", "sending threads (default one a processor)"};
const DeclaredOption kLoadTimeout{"--timeout", "SECONDS", "limit for connecting and for the whole answer (default 10)"};

// A number of the load options, within its range.
// What both commands send: a set's requests, or a family's samples.
LoadSource SourceFrom(const Context& context) {
    const ParsedOptions& options = context.options;
    LoadSource source;
    // A positional argument selects the set file, and naming --family or --op as well is a usage
    // error, so the two kinds of source never mix.
    if (!options.arguments().empty()) {
        if (options.Has(option::kFamily.name) || options.Has(option::kOp.name)) {
            throw UsageError{"a set or --family, not both"};
        }
        // Only the first positional argument is read; any further ones are ignored here.
        source.setFile = options.arguments().front();
        source.fileRoot = FileRootOption(options);
    } else {
        source.family = FamilyOption(options, true);
        source.operation = options.Value(option::kOp.name);
    }
    // The base, environment and override layers go to the source as they are, to be merged later
    // by MakePlan.
    const sets::RunSettings layers = LayeredSettings(options, context.environment);
    source.base = layers.base;
    source.environment = layers.environment;
    source.overrides = layers.overrides;
    // Without --terminals, source.terminals keeps the value LoadSource starts with.
    if (const auto terminals = options.Value(kTerminals.name)) source.terminals = *terminals;
    return source;
}

}  // namespace orvek::cli
