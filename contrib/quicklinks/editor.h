#pragma once

// Adding, changing and deleting quick links from the panel: the forms the rows' actions
// carry, the rules a link must meet, and the rows the settings mode lists.

#include <memory>
#include <string>
#include <vector>

#include "contrib/quicklinks/store.h"
#include "kernel/launcher.h"

namespace qev::contrib::quicklinks {

// Adds the commands the editing actions run.
void RegisterEditor(kernel::Launcher& launcher, std::shared_ptr<Store> store);

// What keeps link from being saved among all (link itself, by its ID, aside): a name, a
// keyword of one word that no other link uses, and an address that is a full path or starts
// with a scheme such as "https:".
Status Check(const Quicklink& link, const std::vector<Quicklink>& all);

// "Edit Quick Link" and "Delete Quick Link" for link.
std::vector<kernel::Action> EditActions(const Quicklink& link);

// For the settings mode: "New Quick Link", then each link whose name or keyword holds filter.
std::vector<kernel::Result> EditorRows(Store& store, const std::string& filter);

}  // namespace qev::contrib::quicklinks
