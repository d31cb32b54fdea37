// The numbers the server holds: every number as a 64-bit floating-point
// value, and some attributes as whole numbers of 32 bits. A configured number
// the server would answer with another one plans a change forever (or, where
// a change replaces, a replacement on every apply), so validation refuses it.
#pragma once

#include <string>

#include "common/result.h"
#include "tfplugin/value.h"

namespace korvia2 {

// The double nearest `n`, as the server holds it.
double DoubleOfNumber(const tfplugin::Number& n);
// A double as a read gives it: a whole number within the int64 range as an
// integer, any other as its shortest decimal form.
tfplugin::Number NumberOfDouble(double x);

// Refuses a number in `v` (a number, or a value of any shape) that the server
// would not answer with as it was sent, naming `attr`, where it is and what
// the server would answer.
common::MaybeError HeldExactly(const std::string& attr, const tfplugin::Value& v);

// A command's timeout: whole seconds within 32 bits, as the server keeps it
// (it drops a fraction).
common::MaybeError WholeSeconds(const tfplugin::Value& v);

// How often a check is tried: 1 to 2^31-1, as the server keeps it.
common::MaybeError CheckAttempts(const tfplugin::Value& v);

}  // namespace korvia2
