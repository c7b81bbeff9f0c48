#pragma once

#include "Json.h"
#include "RecordTexts.h"

#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

// The records of a load, converted from their texts. Converting reads nothing but the immutable texts and
// writes nothing but the new records, so a big load is converted by this thread and a worker together, in
// chunks that each takes as it gets to them: the worker's allocations come from a heap of its own without
// huge pages and go slower, which fixed halves would wait for. The first failure in list order is the one
// thrown, as when converting in one go.
template<typename T> QList<std::shared_ptr<T>> recordsFromTexts(const RecordTexts& texts)
{
    const auto convertOne = [](const std::string& text) {
        if constexpr (requires { T::fromText(text); })
            return std::make_shared<T>(T::fromText(text));
        else
            return std::make_shared<T>(T::fromJson(Json::parse(text)));
    };
    const size_t count = texts.size();
    QList<std::shared_ptr<T>> list(qsizetype(count), nullptr);
    std::shared_ptr<T>* out = list.data();

    constexpr size_t kWorthSharing = 2000;
    if (count < kWorthSharing || QThread::idealThreadCount() < 2) {
        for (size_t i = 0; i < count; ++i)
            out[i] = convertOne(texts[i]);
        return list;
    }

    constexpr size_t kChunk = 256;
    std::atomic<size_t> next { 0 };
    std::mutex failureMutex;
    size_t failedAt = count;
    std::exception_ptr failure;
    const auto work = [&] {
        for (;;) {
            const size_t from = next.fetch_add(kChunk);
            if (from >= count)
                return;
            {
                std::lock_guard lock(failureMutex);
                if (from > failedAt)
                    return; // nothing after a failure matters
            }
            for (size_t i = from; i < std::min(count, from + kChunk); ++i) {
                try {
                    out[i] = convertOne(texts[i]);
                } catch (...) {
                    std::lock_guard lock(failureMutex);
                    if (i < failedAt) {
                        failedAt = i;
                        failure = std::current_exception();
                    }
                    return;
                }
            }
        }
    };
    QFuture<void> helper = QtConcurrent::run(work);
    work();
    helper.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
    return list;
}
