#pragma once

#include "Json.h"

#include <string_view>

// How deep lists and objects may nest in JSON from outside (request bodies, answers of another device, live
// messages, stored records). The tree's copy, dump and comparison recurse once per level, so a 200,000-deep
// list would end the process long after the parse; none of our own texts comes near this depth.
constexpr int kJsonMaxDepth = 64;

// Json::parse with the nesting limit: text nested deeper is refused the way malformed text is, with a
// Json::parse_error, or with a discarded value when `allowExceptions` is false. As fast as Json::parse: the
// depth is counted by the parser's own events, not by a second pass.
Json parseJson(std::string_view text, bool allowExceptions = true);
