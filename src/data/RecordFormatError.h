#pragma once

#include <stdexcept>
#include <string>

// A JSON object that cannot become a record: wrong shape or a member of the wrong type.
class RecordFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
