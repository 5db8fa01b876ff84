#pragma once

// Adding, changing and deleting snippets from the panel: the forms the rows' actions carry,
// the rules a snippet must meet, and the rows the settings mode lists.

#include <memory>
#include <string>
#include <vector>

#include "contrib/snippets/store.h"
#include "kernel/launcher.h"

namespace qev::contrib::snippets {

// Adds the commands the editing actions run.
void RegisterEditor(kernel::Launcher& launcher, std::shared_ptr<Store> store);

// What keeps s from being saved among all (s itself, by its ID, aside): a name and a text are
// needed, and a trigger is one word that no other snippet uses.
Status Check(const Snippet& s, const std::vector<Snippet>& all);

// "Edit Snippet" and "Delete Snippet" for s.
std::vector<kernel::Action> EditActions(const Snippet& s);

// For the settings mode: "New Snippet", then each snippet whose name or trigger holds filter.
std::vector<kernel::Result> EditorRows(Store& store, const std::string& filter);

}  // namespace qev::contrib::snippets
