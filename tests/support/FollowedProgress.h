#pragma once

#include <functional>
#include <utility>

#include "common/Progress.h"

namespace nrv::test {

// A run's progress that hands every report to a function and shows
// nothing else.
class FollowedProgress : public Progress {
public:
    explicit FollowedProgress(std::function<void(const ProgressReport&)> take)
        : take_(std::move(take)) {}

    bool measures() const override { return true; }
    void measure(const ProgressReport& report) override { take_(report); }

private:
    std::function<void(const ProgressReport&)> take_;
};

}  // namespace nrv::test
