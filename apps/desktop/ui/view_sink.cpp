#include "apps/desktop/ui/view_sink.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "kernel/wire.h"

namespace qev::desktop {

std::string EventSink::pageJSON(kernel::View& v, std::uint64_t version) {
  // The rows carried: the first `head`, and [from, to) around the selected one. The rows in
  // between, if any, are left for the page to ask for once the list is scrolled to them.
  const std::size_t total = v.Rows.size();
  const std::size_t head = std::min(total, pageRows);
  std::size_t from = head;
  std::size_t to = head;
  for (std::size_t i = 0; i < total; ++i) {
    if (v.Rows[i].ID == v.SelectedID) {
      to = std::max(head, std::min(total, i + 1 + pageRowsAfterSelected));
      from = std::max(i, head + pageRowsBeforeSelected) - pageRowsBeforeSelected;
      break;
    }
  }
  std::string json;
  if (head == total) {
    json = kernel::ViewJSON(v);
  } else {
    // The View's own rows are set aside meanwhile, not copied.
    std::vector<kernel::Row> all = std::move(v.Rows);
    const auto at = [&all](std::size_t i) { return all.begin() + static_cast<std::ptrdiff_t>(i); };
    v.Rows.clear();
    v.Rows.reserve(head + (to - from));
    std::move(all.begin(), at(head), std::back_inserter(v.Rows));
    std::move(at(from), at(to), std::back_inserter(v.Rows));
    json = kernel::ViewJSON(v);
    const auto back = v.Rows.begin() + static_cast<std::ptrdiff_t>(head);
    std::move(v.Rows.begin(), back, all.begin());
    std::move(back, v.Rows.end(), at(from));
    v.Rows = std::move(all);
  }
  // The wire form is one object: the page's fields join it at its end.
  json.pop_back();
  json += ",\"RowCount\":" + std::to_string(total) + ",\"RowsVersion\":" + std::to_string(version);
  if (from > head) {
    json += ",\"RowsGap\":[" + std::to_string(head) + "," + std::to_string(from) + "]";
  }
  json += "}";
  return json;
}

void EventSink::Present(kernel::View v) {
  // Only the launcher's loop presents, so the version worked out here is still the next one
  // when the View is stored; until then Rows answers from the previous View and its version.
  std::uint64_t version = 0;
  bool started = false;
  {
    std::lock_guard lock(mu_);
    version = v.Rows == last_.Rows ? rowsVersion_ : rowsVersion_ + 1;
    started = v.Searching && !v.Spinner && v.Generation != last_.Generation;
  }
  std::string json = emit_ ? pageJSON(v, version) : std::string();
  {
    std::lock_guard lock(mu_);
    last_ = std::move(v);
    rowsVersion_ = version;
  }
  if (!emit_) return;
  // A View the page already has (a search publishing the same rows again) is not sent again,
  // unless the one sent was provisional: this one takes its place.
  if (json == sent_ && !sentProvisional_) return;
  emit_("launcher:view", json, started);
  sent_ = std::move(json);
  sentProvisional_ = started;
}

kernel::View EventSink::Last() {
  std::lock_guard lock(mu_);
  return last_;
}

std::string EventSink::PageJSON() {
  std::lock_guard lock(mu_);
  return pageJSON(last_, rowsVersion_);
}

std::optional<std::string> EventSink::Rows(std::uint64_t version, std::size_t from,
                                           std::size_t count) {
  std::lock_guard lock(mu_);
  if (version != rowsVersion_) return std::nullopt;
  const std::size_t total = last_.Rows.size();
  from = std::min(from, total);
  count = std::min({count, maxRowsAsked, total - from});
  return kernel::RowsJSON(std::span(last_.Rows).subspan(from, count));
}

}  // namespace qev::desktop
