/*
 * Keeps the one reporter set by the message line's owner and hands each report to it; reports made
 * while none is set are dropped.
 */
#include "text/text_report.hpp"

#include "text/records.hpp"

namespace pelmo {

namespace {

TextReporter text_reporter = nullptr;

}  // namespace

void set_text_reporter(TextReporter reporter) {
    text_reporter = reporter;
}

void report_to_user(TextReport report) {
    if (text_reporter != nullptr) text_reporter(report);
}

int refuse_in_view() {
    report_to_user(TextReport::VIEW_REFUSED);
    return FALSE;
}

}  // namespace pelmo
