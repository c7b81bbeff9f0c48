#pragma once

#include <string>
#include <vector>

// Records as the JSON texts they are stored as. A load hands these on unparsed: a tree of 100,000 records
// would cost several times more time and memory than reading them, and most readers only pass them on or
// convert them one at a time.
using RecordTexts = std::vector<std::string>;
