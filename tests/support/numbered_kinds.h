// Families, API types and charsets by the numbers the form, the settings
// file and the journal hold them as: tables of cases list them so, numbers
// no family has among them.
#pragma once

#include "request/protocol.h"

constexpr orvek::ActionKind FamilyNumber(int number) { return static_cast<orvek::ActionKind>(number); }
constexpr orvek::ApiType ApiNumber(int number) { return static_cast<orvek::ApiType>(number); }
constexpr orvek::Charset CharsetNumber(int number) { return static_cast<orvek::Charset>(number); }
