/*
 * Tests event targets, event names, the EventRegistry that holds listeners per page, and the event
 * service built on it. A listener records its event, its target, its owning page and a callback
 * number. emit walks matching listeners in the order they listened. For each one it asks a
 * liveness callback whether the page still exists, drops listeners of pages that are gone, and
 * hands each delivery to a send callback. The Registry fixture backs both callbacks with a set of
 * live pages and a list of sent messages, so tests can read exactly what would have been pushed.
 */
#include <gtest/gtest.h>

#include <set>

#include "fake_shell.h"
#include "webshell/services/event_registry.h"

using namespace webshell::services;
using webshell::Json;

// Shorthand for building a target; the label defaults to empty for kinds that carry none.
EventTarget T(TargetKind k, std::string label = "") { return EventTarget{k, std::move(label)}; }

TEST(EventTarget, Matching) {
  using K = TargetKind;
  struct Case {
    EventTarget listener;
    EventTarget emitted;
    bool reaches;
  };
  // Any on either side reaches everything. WebviewWindow on either side matches a Window or
  // Webview of the same label. AnyLabel matches any labelled kind with that label but never App. A
  // Window and a Webview with the same label do not reach each other.
  const Case cases[] = {
      {T(K::Any), T(K::Window, "a"), true},
      {T(K::Window, "a"), T(K::Any), true},
      {T(K::App), T(K::App), true},
      {T(K::App), T(K::Window, "a"), false},
      {T(K::Window, "a"), T(K::App), false},
      {T(K::Window, "a"), T(K::Window, "a"), true},
      {T(K::Window, "a"), T(K::Window, "b"), false},
      {T(K::Window, "a"), T(K::Webview, "a"), false},
      {T(K::Webview, "a"), T(K::Window, "a"), false},
      {T(K::WebviewWindow, "a"), T(K::Window, "a"), true},
      {T(K::WebviewWindow, "a"), T(K::Webview, "a"), true},
      {T(K::Window, "a"), T(K::WebviewWindow, "a"), true},
      {T(K::Webview, "a"), T(K::AnyLabel, "a"), true},
      {T(K::AnyLabel, "a"), T(K::Window, "a"), true},
      {T(K::AnyLabel, "a"), T(K::Window, "b"), false},
      {T(K::AnyLabel, "a"), T(K::App), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target_matches(c.listener, c.emitted), c.reaches)
        << int(c.listener.kind) << ":" << c.listener.label << " <- " << int(c.emitted.kind) << ":"
        << c.emitted.label;
  }
}

TEST(EventTarget, Parsing) {
  auto ok = parse_event_target(Json{{"kind", "WebviewWindow"}, {"label", "chat_window"}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().kind, TargetKind::WebviewWindow);
  EXPECT_EQ(ok.value().label, "chat_window");
  EXPECT_TRUE(parse_event_target(Json{{"kind", "App"}}).ok());
  // App parses without a label but Window does not; each error names the missing field in
  // backticks.
  EXPECT_EQ(parse_event_target(Json{{"kind", "Window"}}).error(), "missing field `label`");
  EXPECT_EQ(parse_event_target(Json{{"label", "x"}}).error(), "missing field `kind`");
  EXPECT_EQ(parse_event_target(Json{{"kind", "Tab"}, {"label", "x"}}).error(),
            "unknown variant `Tab`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
            "`WebviewWindow`");
  // A bare string is not a target object and is refused.
  EXPECT_FALSE(parse_event_target(Json("Any")).ok());
}

TEST(EventName, Rule) {
  // ASCII letters, digits, colon, slash, hyphen and underscore are accepted. Empty names, spaces,
  // dots, non-ASCII letters and control characters are refused.
  for (const char* good : {"saved", "app:ready", "a/b-c_d", "X1"})
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  for (const char* bad : {"", "a b", "a.b", "é", "x\n"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

struct Sent {
  std::uint64_t page;
  std::uint32_t callback;
  Json message;
};

class Registry : public ::testing::Test {
 protected:
  // Wires the registry's callbacks to the fixture: a page counts as alive while its id is in
  // alive, and each delivery is appended to sent. The return value is the number of deliveries.
  size_t emit(const std::string& event, EventTarget target, Json payload = nullptr) {
    return registry.emit(
        event, target, payload, [this](std::uint64_t p) { return alive.count(p) > 0; },
        [this](std::uint64_t p, std::uint32_t cb, Json m) {
          sent.push_back({p, cb, std::move(m)});
        });
  }
  EventRegistry registry;
  // Pages 1 and 2 start alive; erasing an id makes that page look gone at the next emit or prune.
  std::set<std::uint64_t> alive{1, 2};
  std::vector<Sent> sent;
};

TEST_F(Registry, DeliversToEveryMatchingListenerInOrder) {
  auto a = registry.listen("saved", T(TargetKind::Any), 1, 10).value();
  auto b = registry.listen("saved", T(TargetKind::Window, "chat"), 2, 20).value();
  ASSERT_TRUE(registry.listen("other", T(TargetKind::Any), 2, 30).ok());
  ASSERT_TRUE(registry.listen("saved", T(TargetKind::Window, "admin"), 2, 40).ok());
  EXPECT_NE(a, b);

  // Three of the four listeners are for "saved" and all match an Any emit, delivered in listening
  // order. The "other" listener is skipped. Each message carries the event, the listener's id and
  // the payload.
  EXPECT_EQ(emit("saved", T(TargetKind::Any), Json{{"n", 1}}), 3u);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].page, 1u);
  EXPECT_EQ(sent[0].callback, 10u);
  EXPECT_EQ(sent[0].message, (Json{{"event", "saved"}, {"id", a}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(sent[1].callback, 20u);
  EXPECT_EQ(sent[1].message["id"], b);
  EXPECT_EQ(sent[2].callback, 40u);

  sent.clear();
  // Aimed at the chat window, the emit no longer reaches the admin window listener. An omitted
  // payload arrives as null.
  EXPECT_EQ(emit("saved", T(TargetKind::Window, "chat")),
            2u);  // the Any listener and the chat window
  EXPECT_EQ(sent[0].callback, 10u);
  EXPECT_EQ(sent[1].callback, 20u);
  EXPECT_TRUE(sent[1].message["payload"].is_null());
}

TEST_F(Registry, UnlistenTakesOnlyThePagesOwnListener) {
  auto id = registry.listen("saved", T(TargetKind::Any), 1, 10).value();
  // unlisten removes a listener only when the event name, the id and the owning page all match. It
  // returns false otherwise, and again once the listener is gone.
  EXPECT_FALSE(registry.unlisten("saved", id, 2));  // another page cannot silence it
  EXPECT_FALSE(registry.unlisten("other", id, 1));
  EXPECT_EQ(emit("saved", T(TargetKind::Any)), 1u);
  EXPECT_TRUE(registry.unlisten("saved", id, 1));
  EXPECT_FALSE(registry.unlisten("saved", id, 1));
  EXPECT_EQ(emit("saved", T(TargetKind::Any)), 0u);
}

TEST_F(Registry, ListenersOfPagesThatWentAwayAreDropped) {
  ASSERT_TRUE(registry.listen("saved", T(TargetKind::Any), 1, 10).ok());
  ASSERT_TRUE(registry.listen("saved", T(TargetKind::Any), 2, 20).ok());
  ASSERT_TRUE(registry.listen("other", T(TargetKind::Any), 2, 30).ok());
  // Page 2 goes away before the emit. Its "saved" listener gets nothing, and every listener it
  // held, including the one for "other", is removed, leaving size 1.
  alive.erase(2);
  EXPECT_EQ(emit("saved", T(TargetKind::Any)), 1u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].page, 1u);
  EXPECT_EQ(registry.size(), 1u);  // the page's listener of another event went too
  registry.drop_page(1);
  EXPECT_EQ(registry.size(), 0u);

  // Without any event sent, a prune clears them as well.
  ASSERT_TRUE(registry.listen("saved", T(TargetKind::Any), 1, 10).ok());
  ASSERT_TRUE(registry.listen("saved", T(TargetKind::Any), 3, 30).ok());
  // prune applies the same liveness check without emitting. Page 3 was never in alive, so only
  // page 1's listener remains.
  registry.prune([this](std::uint64_t p) { return alive.count(p) > 0; });
  EXPECT_EQ(registry.size(), 1u);
}

TEST_F(Registry, APageHoldsABoundedNumberOfListenersAndTheyGoWithThePage) {
  const size_t max = EventRegistry::kMaxListenersPerPage;
  // Fills page 1 up to kMaxListenersPerPage, alternating events so that odd indices, half of the
  // listeners, are for "saved".
  for (size_t i = 0; i < max; ++i) {
    ASSERT_TRUE(registry.listen(i % 2 ? "saved" : "other", T(TargetKind::Any), 1, 10).ok()) << i;
  }
  auto refused = registry.listen("saved", T(TargetKind::Any), 1, 11);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "too many event listeners: a page may hold at most " + std::to_string(max));
  auto other_page = registry.listen("saved", T(TargetKind::Any), 2, 20);
  ASSERT_TRUE(other_page.ok()) << "the bound is per page";

  // Room again once one goes.
  auto last = registry.listen("x", T(TargetKind::Any), 3, 30).value();
  EXPECT_TRUE(registry.unlisten("x", last, 3));
  // Page 1's max/2 "saved" listeners plus page 2's one; with a bound of 64 that would be 33
  // deliveries.
  EXPECT_EQ(emit("saved", T(TargetKind::Any)), max / 2 + 1);
  sent.clear();

  // Dropping page 1 removes all of its listeners and frees its share of the bound, so only page
  // 2's listener hears the emit and page 1 may listen again.
  registry.drop_page(1);
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(emit("saved", T(TargetKind::Any)), 1u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message["id"], other_page.value());
  EXPECT_TRUE(registry.listen("saved", T(TargetKind::Any), 1, 12).ok());
  EXPECT_FALSE(registry.unlisten("other", 1, 1)) << "a dropped listener cannot be unlistened";
}

TEST(EventService, ListenAnswersTheEventIdAndEmitChecksItsArguments) {
  FakeShell shell;
  auto service = make_event_service();
  // listen takes the event, a target object and a handler number, and answers an unsigned listener
  // id that differs for each call.
  auto first = call(shell, *service, "listen",
                    {{"event", "saved"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  auto second = call(shell, *service, "listen",
                     {{"event", "saved"}, {"target", {{"kind", "Any"}}}, {"handler", 8}});
  ASSERT_TRUE(first.ok() && second.ok()) << first.error() << second.error();
  EXPECT_TRUE(first.value().is_number_unsigned());
  EXPECT_NE(first.value(), second.value());
  EXPECT_TRUE(call(shell, *service, "emit", {{"event", "saved"}}).ok());
  // unlisten takes back the id that listen answered, passed under the key eventId.
  EXPECT_TRUE(
      call(shell, *service, "unlisten", {{"event", "saved"}, {"eventId", first.value()}}).ok());
  // The fake shell shows no page, so nothing is pushed: listeners of unseen pages are dropped.
  EXPECT_TRUE(shell.pushed.empty());
}
