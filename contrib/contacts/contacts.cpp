#include "contrib/contacts/contacts.h"

#include "contrib/common/commands.h"
#include "contrib/common/text.h"
#include "kernel/text.h"

namespace qev::contrib::contacts {

namespace {

const std::vector<std::string> keywords = {"contacts", "contact", "people", "person"};

kernel::Icon tile(std::string ref) {
  return {.Kind = kernel::IconTile, .Ref = std::move(ref), .Tint = "indigo"};
}

kernel::Invocation invoke(std::string id) {
  return {.ID = std::move(id)};
}
kernel::Invocation invoke(std::string id, std::string arg) {
  return {.ID = std::move(id), .Arg = kernel::StringArg(std::move(arg))};
}

bool namesProvider(const std::string& folded) {
  if (folded.empty()) return false;
  for (const auto& k : keywords) {
    if (k.compare(0, folded.size(), folded) == 0) return true;
  }
  return false;
}

// Opens the link prefix + the argument, normalised; an argument that normalises to nothing opens
// nothing and keeps the panel.
kernel::CommandFunc openScheme(std::shared_ptr<ports::Desktop> desktop, std::string prefix,
                               std::string (*normalise)(const std::string&)) {
  return [desktop = std::move(desktop), prefix = std::move(prefix),
          normalise](kernel::Exec& e) -> Status {
    const std::string value = normalise(e.Arg.String());
    if (value.empty()) return Ok();
    e.Hide();
    if (!desktop) return Ok();
    return desktop->OpenLink(prefix + value);
  };
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Source> source,
              std::shared_ptr<ports::Clipboard> clipboard,
              std::shared_ptr<ports::Desktop> desktop) {
  launcher.AddProvider(std::make_shared<provider>(source, desktop));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.contacts.email", .Title = "Email Contact", .UserActionable = true},
      openScheme(desktop, "mailto:", mailtoAddress)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.contacts.call", .Title = "Call Contact", .UserActionable = true},
      openScheme(desktop, "tel:", digitsPhone)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.contacts.message", .Title = "Message Contact", .UserActionable = true},
      openScheme(desktop, "sms:", digitsPhone)));
  for (auto [id, title] : {std::pair{"qev.contacts.copyName", "Copy Contact Name"},
                           std::pair{"qev.contacts.copyEmail", "Copy Contact Email"},
                           std::pair{"qev.contacts.copyPhone", "Copy Contact Number"}}) {
    launcher.AddCommand(kernel::NewCommand({.ID = id, .Title = title, .UserActionable = true},
                                           common::CopyArgument(clipboard)));
  }
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.contacts.openApp",
       .Title = "Open " + common::AppName(desktop.get(), ports::AppKind::Contacts),
       .UserActionable = true},
      common::OpenDefaultApp(desktop, ports::AppKind::Contacts)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.contacts.requestAccess", .Title = "Grant Contacts Access"},
      common::RequestAccess(std::move(source), desktop, ports::SettingsPanel::PrivacyContacts)));
  launcher.AddCommand(kernel::NewCommand({.ID = "qev.contacts.noop", .Title = "No Action"}));
}

// ---- provider ----

provider::provider(std::shared_ptr<Source> source, std::shared_ptr<ports::Desktop> desktop)
    : source(std::move(source)),
      desktop(std::move(desktop)),
      mode(std::make_shared<const kernel::Mode>(kernel::Mode{
          .ID = "qev.contacts",
          .DisplayName = "Contacts",
          .Placeholder = "Search contacts\u2026",
          .OwnerProviderID = "qev.contacts",
          .Icon = tile("person.crop.circle"),
      })) {}

bool provider::authorized() const {
  return source && source->Authorized();
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  std::vector<kernel::Result> out;
  if (q.Mode && q.Mode->ID == "qev.contacts") {
    if (!authorized()) return {accessResult()};
    if (q.Trimmed().empty()) return {};
    contactRows(ctx, q.Raw, out);
    return out;
  }

  const std::string folded = kernel::Lower(q.Trimmed());
  if (folded.empty()) return {};
  const bool allowed = authorized();
  if (namesProvider(folded)) {
    out.push_back(entryResult(mode));
    if (!allowed) out.push_back(accessResult());
  }
  // One character would match most of the address book.
  if (allowed && kernel::RuneCount(folded) >= 2) contactRows(ctx, q.Raw, out);
  return out;
}

void provider::contactRows(const kernel::Context& ctx, const std::string& query,
                           std::vector<kernel::Result>& out) {
  const std::string app = common::AppName(desktop.get(), ports::AppKind::Contacts);
  for (const auto& person : source->Search(ctx, query, searchLimit)) {
    if (person.Name.empty()) continue;
    out.push_back(personResult(person, app));
  }
}

// ---- rows ----

kernel::Result entryResult(const kernel::ModeRef& mode) {
  return {
      .ID = "qev.contacts.entry",
      .Title = "Contacts",
      .Subtitle = "Search people, email them, call them, or copy details",
      .Icon = mode->Icon,
      .Default = invoke("qev.contacts.noop"),
      .PrimaryActionTitle = "Enter Mode",
      .EntersMode = mode,
  };
}

kernel::Result accessResult() {
  return {
      .ID = "qev.contacts.requestAccess",
      .Title = "Contacts",
      .Subtitle = "Grant Qev access to your contacts to email or call people from the launcher",
      .Icon = tile("lock.fill"),
      .Default = invoke("qev.contacts.requestAccess"),
      .PrimaryActionTitle = "Grant Access",
      .StaysInMode = true,
      .PreferredInitial = true,
  };
}

kernel::Result personResult(const Person& person, const std::string& app) {
  const bool email = !person.Email.empty();
  const bool phone = !person.Phone.empty();

  std::string subtitle;
  for (const std::string* part : {&person.Email, &person.Phone, &person.Organization}) {
    if (part->empty()) continue;
    if (!subtitle.empty()) subtitle += " \u00b7 ";
    subtitle += *part;
  }

  kernel::Result r{
      .ID = "qev.contacts.row." + person.ID,
      .Title = person.Name,
      .Subtitle = std::move(subtitle),
      .Icon = tile("person.fill"),
      .StableIdentity = "qev.contacts.row." + person.ID,
  };
  if (email) {
    r.Default = invoke("qev.contacts.email", person.Email);
    r.PrimaryActionTitle = "Email";
  } else if (phone) {
    r.Default = invoke("qev.contacts.call", person.Phone);
    r.PrimaryActionTitle = "Call";
  } else {
    r.Default = invoke("qev.contacts.openApp");
    r.PrimaryActionTitle = "Open " + app;
  }

  auto& a = r.Actions;
  if (email) {
    a.push_back({.ID = "qev.contacts.action.email",
                 .Title = "Email",
                 .Icon = "envelope.fill",
                 .Invocation = invoke("qev.contacts.email", person.Email)});
  }
  if (phone) {
    a.push_back({.ID = "qev.contacts.action.call",
                 .Title = "Call",
                 .Icon = "phone.fill",
                 .Invocation = invoke("qev.contacts.call", person.Phone)});
    a.push_back({.ID = "qev.contacts.action.message",
                 .Title = "Message",
                 .Icon = "message.fill",
                 .Invocation = invoke("qev.contacts.message", person.Phone)});
  }
  a.push_back({.ID = "qev.contacts.action.openApp",
               .Title = "Open " + app,
               .Icon = "person.crop.circle",
               .Invocation = invoke("qev.contacts.openApp")});
  a.push_back({.ID = "qev.contacts.action.copyName",
               .Title = "Copy Name",
               .Icon = "person.text.rectangle",
               .Invocation = invoke("qev.contacts.copyName", person.Name),
               .KeepOpen = true});
  if (email) {
    a.push_back({.ID = "qev.contacts.action.copyEmail",
                 .Title = "Copy Email",
                 .Icon = "doc.on.doc",
                 .Invocation = invoke("qev.contacts.copyEmail", person.Email),
                 .KeepOpen = true});
  }
  if (phone) {
    a.push_back({.ID = "qev.contacts.action.copyPhone",
                 .Title = "Copy Number",
                 .Icon = "doc.on.doc",
                 .Invocation = invoke("qev.contacts.copyPhone", person.Phone),
                 .KeepOpen = true});
  }
  return r;
}

// ---- text ----

std::string digitsPhone(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const kernel::Rune r = kernel::DecodeRune(text, at);
    if (r.cp == '+' || kernel::IsDecimalDigit(r.cp)) out.append(text, at, r.size);
    at += r.size;
  }
  return out;
}

std::string mailtoAddress(const std::string& address) {
  // What an address may keep as it is in a URI; "?", "#", "/", "%", brackets, spaces and
  // non-ASCII bytes are escaped, so the address cannot add headers or attachments to the link.
  return common::PercentEncode(address, "!$&'()*+,;=:@");
}

}  // namespace qev::contrib::contacts
