#pragma once

#include "cli/LocateLookup.h"
#include "cli/StandardOutput.h"

#include <memory>

namespace cli::locate {

// locate's output forms: three records (RecordWriter) and geoiplookup's own.
enum class Format { Tsv, Csv, Json, GeoIPLookup };

// Writes answers in one form to standard output.
class AnswerWriter
{
public:
    virtual ~AnswerWriter() = default;
    // Before the first answer (CSV's header).
    virtual void Begin() {}
    // The AS keys of a family's addresses in a batch about to be answered.
    virtual void Coming(int /*family*/, const uint64_t * /*as*/, size_t /*count*/) {}
    virtual void Answered(const Answer &answer) = 0;
    // The line of --every-line for an input without an answer.
    virtual void NotAnswered(const Unread &input) = 0;
};

std::unique_ptr<AnswerWriter> MakeAnswerWriter(Format format, const Databases &databases, StandardOutput &out);

} // namespace cli::locate
