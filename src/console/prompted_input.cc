#include "console/prompted_input.h"

#include <string>

#include "shared/messages.h"
#include "shared/run_error.h"

namespace zolf::console {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

size_t skipBlanks(std::string_view line, size_t at) {
  while (at < line.size() && isBlank(line[at])) ++at;
  return at;
}

}  // namespace

ScannedItem scanStringItem(std::string_view line, size_t position) {
  ScannedItem item;
  size_t at = skipBlanks(line, position);
  if (at < line.size() && line[at] == '"') {
    item.start = at + 1;
    const size_t close = line.find('"', item.start);
    if (close == std::string_view::npos) {
      item.length = line.size() - item.start;
      at = line.size();
    } else {
      item.length = close - item.start;
      at = close + 1;
    }
  } else {
    item.start = at;
    size_t end = line.find(',', at);
    if (end == std::string_view::npos) end = line.size();
    size_t last = end;
    while (last > item.start && line[last - 1] == ' ') --last;
    item.length = last - item.start;
    at = end;
  }
  at = skipBlanks(line, at);
  item.terminator = at < line.size() ? static_cast<unsigned char>(line[at]) : kEndOfLine;
  item.next = at < line.size() ? at + 1 : at;
  return item;
}

PromptedInput::PromptedInput(Console& console, StringStore& store, const RunState& run)
    : console_(console), store_(store), run_(run) {}

std::string PromptedInput::ask(std::string_view prompt, const InputRequest& request) {
  console_.putText(prompt);
  std::string lead(prompt);
  if (!(request.options & InputRequest::kNoQuestionMark)) {
    console_.putChar('?');
    console_.putChar(' ');
    lead += "? ";
  }
  return lead;
}

bool PromptedInput::takeAnswer(std::string_view line, const InputRequest& request) {
  if (!(request.options & InputRequest::kNoLineEnd)) {
    // The screen's line end first: it is drawn before the answer and the
    // line end reach standard output, whose reader may show them on the
    // same terminal below it.
    if (run_.stdoutRedirected && !run_.stdinRedirected) console_.screenLineEnd();
    console_.lineEnd();
  }
  if (convertItems(line, request)) {
    // What follows may wait on a file: the screen shows the answer first.
    console_.flush();
    return true;
  }
  // Redo: one empty row, the message, and the prompt again.
  console_.lineEnd();
  console_.message(msg::kRedoFromStart);
  console_.lineEnd();
  dropItems();
  return false;
}

bool PromptedInput::convertItems(std::string_view line, const InputRequest& request) {
  dropItems();
  try {
    size_t at = 0;
    for (size_t i = 0; i < request.types.size(); ++i) {
      const ScannedItem item = scanStringItem(line, at);
      items_.push_back(store_.newTemporary(line.substr(item.start, item.length)));
      const bool last = i + 1 == request.types.size();
      if (last ? item.terminator != kEndOfLine : item.terminator != ',') return false;
      at = item.next;
    }
  } catch (const RunError& e) {
    // An error while converting is shown as a message, then Redo.
    console_.lineEnd();
    console_.message(e.code);
    return false;
  }
  return true;
}

void PromptedInput::storeInputItem(Owner target) {
  const Owner item = items_.at(nextItem_);
  items_[nextItem_++] = 0;
  store_.store(target, item);
}

void PromptedInput::endInput() { dropItems(); }

void PromptedInput::dropItems() {
  for (Owner item : items_)
    if (item) store_.release(item);
  items_.clear();
  nextItem_ = 0;
}

}  // namespace zolf::console
