// Progress of long work, shown on standard error when it is a terminal:
// one line, rewritten at most four times a second and cleared at the end.
// Nothing is written when standard error is not a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick_db {

class Progress {
public:
    // label starts the line ("load", "export").
    explicit Progress(std::string label);
    // Clears the line when one was shown.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Shows "label: text" unless the last line was shown less than a
    // quarter of a second ago. Cheap when not shown.
    void Update(const std::string& text);
    // The same with the text made only when it is shown.
    template <class MakeText>
    void UpdateWith(MakeText make) {
        if (Due()) Show(make());
    }
    // For work done in one call that reports nothing: a thread shows the
    // time taken once a second until Stop or the destructor.
    void Tick();
    void Stop();
    bool Enabled() const { return enabled_; }

private:
    bool Due();
    void Show(const std::string& text);

    std::string label_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread ticker_;
};

// Text for counts of rows and bytes ("12,345 rows, 3 MB").
std::string RowsText(unsigned long long rows);
std::string BytesText(unsigned long long bytes);

}  // namespace tarnwick_db
