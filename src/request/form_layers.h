// One road from options to a form. Whatever gives the form's values (the
// settings file, the environment's key, a set's [defaults], one request of
// a set, the command line) is a layer, and every caller merges them here:
//
//   settings file  <  TESTORVEK_KEY  <  set [defaults]  <  request  <  command line
//
// A nearer layer wins field by field; the signing key counts as one field,
// whether a layer gives it as a key or as a key file, so a nearer layer's
// key file replaces a farther layer's key and the other way round. Within
// one layer a key and a key file together are a mistake, never a choice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/result.h"
#include "request/form.h"

namespace orvek {

// The one message for an operation a family does not have.
std::string UnknownOperationMessage(ActionKind family, std::string_view code);

// The one message for a layer that gives both a key and a key file.
inline constexpr char kKeyAndKeyFileMessage[] = "give key or key_file, not both";

// One layer's values, UTF-8 as written; what a layer does not give, a
// farther one does.
struct FormLayer {
    std::optional<std::string> host, port, key, pid, cid, api;
    std::optional<std::filesystem::path> keyFile;  // already placed (a set's, against its folder)
    std::optional<bool> utf8;
    std::optional<double> timeout;  // seconds, for connecting and for each receive

    // This layer under `nearer`: `nearer`'s values where it has them.
    FormLayer With(const FormLayer& nearer) const;
    bool GivesKeyAndKeyFile() const { return key.has_value() && keyFile.has_value(); }
};

// Why a layer's host or port names no server, UTF-8: an empty host, one
// with white space or control characters (NUL among them), a port that is
// not a whole number from 1 to 65535; nothing when what it gives is fine.
// Asked of a target before anything is sent to it or to anyone else.
Done CheckAim(const FormLayer& layer);

// Takes a merged layer into the form by the form's own rules and order (the
// key file read by ReadKeyFile). Why not, UTF-8: a key and a key file
// together, a key file that cannot be taken, an unknown API type, or the
// form's own message for a value it refuses (the fields before it taken).
Done ApplyLayer(FormState& form, const FormLayer& layer);

}  // namespace orvek
