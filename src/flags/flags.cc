/*
 * Parses command-line arguments into variables registered by name and prints their help text.
 * String and Bool store the caller's pointer in the name-ordered flags_ map, so flags must be
 * registered before Parse, and the variables they point to must outlive it. Parse calls ParseOne
 * for each argument in turn, and ParseOne writes values straight through those pointers until the
 * flags end or fail. Only a clean run fills rest_, and Defaults walks the same map, skipping
 * hidden entries.
 */
#include "flags/flags.h"

#include "common/quote.h"

namespace vntl::flags {

void FlagSet::String(const std::string& name, std::string* value, const std::string& usage) {
  // Registering a name again replaces the earlier flag and clears any Hide applied to it.
  flags_[name] = Flag{value, nullptr, usage};
}

void FlagSet::Bool(const std::string& name, bool* value, const std::string& usage) {
  flags_[name] = Flag{nullptr, value, usage};
}

void FlagSet::Hide(const std::string& name) {
  // A name that was never registered is ignored.
  if (auto it = flags_.find(name); it != flags_.end()) it->second.hidden = true;
}

namespace {

// Only these twelve spellings count; anything else, such as "yes" or "TRue", returns false and
// leaves *out unchanged.
bool ParseBoolText(const std::string& s, bool* out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return *out = true, true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return *out = false, true;
  }
  return false;
}

}  // namespace

bool FlagSet::ParseOne(const std::vector<std::string>& args, size_t* i, Outcome* outcome) {
  const std::string& arg = args[*i];
  // A lone "-" or a word without a leading dash ends the flags without being consumed, so it
  // becomes the first of the leftover arguments.
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the flags and is consumed
      ++*i;
      return false;
    }
  }
  std::string name = arg.substr(dashes);
  // "---x" leaves the name "-x" and "-=x" leaves the name "=x", and both are rejected here.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    error_ = "bad flag syntax: " + arg;
    *outcome = Outcome::kError;
    return false;
  }
  ++*i;
  bool has_value = false;
  std::string value;
  // Splits at the first '=': "-brand=x=y" gives the name brand and the value "x=y", while
  // "-brand=" gives an explicit empty value.
  if (size_t eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    has_value = true;
  }
  auto it = flags_.find(name);
  // Help is recognised only when no flag of that name is registered.
  if (it == flags_.end()) {
    if (name == "help" || name == "h") {
      *outcome = Outcome::kHelp;
    } else {
      error_ = "flag provided but not defined: -" + name;
      *outcome = Outcome::kError;
    }
    return false;
  }
  Flag& flag = it->second;
  if (flag.boolean != nullptr) {
    if (!has_value) return *flag.boolean = true, true;
    if (!ParseBoolText(value, flag.boolean)) {
      error_ = "invalid boolean value " + common::Quote(value) + " for -" + name + ": parse error";
      *outcome = Outcome::kError;
      return false;
    }
    return true;
  }
  if (!has_value) {
    // The next argument is taken even if it starts with a dash, so "-brand -dry-run" sets brand to
    // "-dry-run".
    if (*i >= args.size()) {
      error_ = "flag needs an argument: -" + name;
      *outcome = Outcome::kError;
      return false;
    }
    value = args[(*i)++];
  }
  *flag.text = value;
  return true;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  Outcome outcome = Outcome::kOk;
  size_t i = 0;
  while (i < args.size() && ParseOne(args, &i, &outcome)) {
  }
  // On help or error, rest_ keeps whatever an earlier Parse left there.
  if (outcome == Outcome::kOk) rest_.assign(args.begin() + static_cast<long>(i), args.end());
  return outcome;
}

std::string FlagSet::Usage() const { return "Usage of " + program_ + ":\n" + Defaults(); }

std::string FlagSet::Defaults() const {
  std::string out;
  for (const auto& [name, flag] : flags_) {
    if (flag.hidden) continue;
    std::string line = "  -" + name;
    // The " string" suffix makes every string flag longer than four bytes, so string flags always
    // get the two-line form; "  -x" on its own is exactly four.
    if (flag.text != nullptr) line += " string";
    // A one-letter boolean flag keeps its help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    out += line + flag.usage + "\n";
  }
  return out;
}

}  // namespace vntl::flags
