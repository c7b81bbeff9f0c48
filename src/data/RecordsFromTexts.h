#pragma once

#include "Json.h"
#include "JsonParse.h"
#include "RecordTexts.h"

#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

// Records converted from their texts, and what could not be converted.
template<typename T> struct ConvertedRecords
{
    QList<std::shared_ptr<T>> records;
    size_t skipped = 0;
    std::string firstError; // why the first skipped text (in list order) could not be converted
};

// The records of a load, converted from their texts. A text that does not convert (written by another program
// or by a later version) is left out and counted, so that one bad row never keeps the rest from the screens.
// Converting reads nothing but the immutable texts and writes nothing but the new records, so a big load is
// converted by this thread and a worker together, in chunks that each takes as it gets to them: the worker's
// allocations come from a heap of its own without huge pages and go slower, which fixed halves would wait for.
// With `release` (the same list as `texts`), each text converted is let go at once: a big load then never holds
// all its texts and all its records together, and the next records reuse the texts' memory.
template<typename T> ConvertedRecords<T> recordsFromTexts(const RecordTexts& texts, RecordTexts* release = nullptr)
{
    const size_t count = texts.size();
    ConvertedRecords<T> result;
    result.records = QList<std::shared_ptr<T>>(qsizetype(count), nullptr);
    std::shared_ptr<T>* out = result.records.data();
    std::atomic<size_t> failures { 0 };

    const auto convertOne = [&](size_t i) {
        try {
            if constexpr (requires { T::fromText(texts[i]); })
                out[i] = std::make_shared<T>(T::fromText(texts[i]));
            else
                out[i] = std::make_shared<T>(T::fromJson(parseJson(texts[i])));
            if (release)
                std::string().swap((*release)[i]); // a failed text stays, for the message below
        } catch (const std::exception&) {
            failures.fetch_add(1, std::memory_order_relaxed);
        }
    };

    constexpr size_t kWorthSharing = 2000;
    if (count < kWorthSharing || QThread::idealThreadCount() < 2) {
        for (size_t i = 0; i < count; ++i)
            convertOne(i);
    } else {
        constexpr size_t kChunk = 256;
        std::atomic<size_t> next { 0 };
        const auto work = [&] {
            for (;;) {
                const size_t from = next.fetch_add(kChunk);
                if (from >= count)
                    return;
                for (size_t i = from; i < std::min(count, from + kChunk); ++i)
                    convertOne(i);
            }
        };
        QFuture<void> helper = QtConcurrent::run(work);
        work();
        helper.waitForFinished();
    }

    result.skipped = failures.load();
    if (result.skipped > 0) {
        // Converted once more, in order, for the message: failures are rare and this keeps the fast path lean.
        for (size_t i = 0; i < count && result.firstError.empty(); ++i) {
            if (out[i])
                continue;
            try {
                if constexpr (requires { T::fromText(texts[i]); })
                    T::fromText(texts[i]);
                else
                    T::fromJson(parseJson(texts[i]));
            } catch (const std::exception& e) {
                result.firstError = e.what();
            }
        }
        result.records.removeIf([](const std::shared_ptr<T>& record) { return !record; });
    }
    return result;
}
