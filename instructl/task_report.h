#pragma once
// The text of "task show": one "name: value" line per property of the
// registered task, in a fixed order, so that support scripts can read it.
// A property the service would not tell shows as "unknown (error 0x...)".
#include "instructl/scheduled_task.h"

#include <string>

namespace instructl {

[[nodiscard]] std::wstring FormatTaskReport(const RegisteredTaskView& view);

// The same as one JSON object in the forms of "status --json": each property
// its value, or null with its HRESULT under "unknown"; ends in a line break.
[[nodiscard]] std::wstring FormatTaskJson(const RegisteredTaskView& view);

// A trigger as one line's value, e.g. "daily from 2020-01-01T12:00:00, every
// 1 day, random delay PT1H".
[[nodiscard]] std::wstring DescribeTrigger(const TaskTrigger& trigger);

// "2026-12-13 00:24:10" for an OLE automation date; "never" for 0.
[[nodiscard]] std::wstring DescribeTaskTime(DATE time);

}  // namespace instructl
