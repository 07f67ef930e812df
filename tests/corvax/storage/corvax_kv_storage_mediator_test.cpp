/*
 * Tests for the KV storage mediator and the KV factory mediator. A null storage or null factory is
 * accepted at construction, and each later call then throws a runtime_error with a fixed message.
 * A real storage receives calls unchanged, including the update callback. The factory's
 * initializeKVStorage runs inside the mediator's constructor, before any store is created.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"
#include "corvax/core/storage/corvax_kv_storage_mediator.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace {

using corvax_test::InMemoryKVFactory;

// Runs f and returns the runtime_error message, or "(nothing thrown)" so a missing throw shows up
// as a text mismatch. Exceptions of other types still propagate.
template <typename F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Each of the seven listed methods must throw the same text, setObject even with a null item.
TEST(CorvaxKVStorageMediatorTest, NullStorageThrowsOnEveryUse) {
  CorvaxKVStorageMediator mediator(nullptr);
  const std::string text = "注入类未实现CorvaxKVStorageProtocol必要方法";
  EXPECT_EQ(thrownText([&] { mediator.allKeys(); }), text);
  EXPECT_EQ(thrownText([&] { mediator.clearAll(); }), text);
  EXPECT_EQ(thrownText([&] { mediator.objectForKey("k"); }), text);
  EXPECT_EQ(thrownText([&] { mediator.removeValueForKey("k"); }), text);
  EXPECT_EQ(thrownText([&] { mediator.setObject(nullptr, "k"); }), text);
  EXPECT_EQ(thrownText([&] { mediator.setUpdateCallback(nullptr); }), text);
  EXPECT_EQ(thrownText([&] { mediator.sync(); }), text);
}

TEST(CorvaxKVStorageMediatorTest, ForwardsToItsStorage) {
  auto store = std::make_shared<corvax_test::InMemoryKVStorage>();
  CorvaxKVStorageMediator mediator(store);
  auto item = std::make_shared<CorvaxConfigItem>();
  item->id = "skin";
  item->version = 4;
  EXPECT_TRUE(mediator.setObject(item, "skin"));
  EXPECT_EQ(mediator.allKeys(), std::vector<std::string>{"skin"});
  // The item comes back with its version, 4, intact.
  EXPECT_EQ(mediator.objectForKey("skin")->version, 4);
  int updates = 0;
  mediator.setUpdateCallback([&] { ++updates; });
  // fireUpdate calls the callback the mediator installed, which shows the callback was passed
  // through to the store.
  store->fireUpdate();
  EXPECT_EQ(updates, 1);
  mediator.sync();
  // sync reached the store exactly once.
  EXPECT_EQ(store->syncCalls, 1);
  mediator.removeValueForKey("skin");
  EXPECT_TRUE(mediator.allKeys().empty());
}

TEST(CorvaxKVStorageFactoryMediatorTest, InitialisesTheFactoryBeforeAnythingElse) {
  auto factory = std::make_shared<InMemoryKVFactory>();
  // The third argument arrives as multiProcess, so true shows up as ":multi" in the create call.
  CorvaxKVStorageFactoryMediator mediator(factory, "/kv/root", true);
  // The constructor alone has already called initializeKVStorage with the root.
  ASSERT_EQ(factory->calls.size(), 1u);
  EXPECT_EQ(factory->calls[0], "init:/kv/root");
  mediator.createKVStorageWithName("store");
  ASSERT_EQ(factory->calls.size(), 2u);
  EXPECT_EQ(factory->calls[1], "create:store:multi");
}

TEST(CorvaxKVStorageFactoryMediatorTest, NullStorageFromTheFactoryIsWrappedAndThrowsOnUse) {
  auto factory = std::make_shared<InMemoryKVFactory>();
  CorvaxKVStorageFactoryMediator mediator(factory, "/kv", false);
  // An empty name makes InMemoryKVFactory return nullptr, yet the mediator still returns a
  // non-null wrapper.
  auto wrapped = mediator.createKVStorageWithName("");
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(thrownText([&] { wrapped->allKeys(); }), "注入类未实现CorvaxKVStorageProtocol必要方法");
}

TEST(CorvaxKVStorageFactoryMediatorTest, MissingFactoryIsReportedAtFirstUse) {
  // Building it must not throw: that would make setting up the parameters fail.
  CorvaxKVStorageFactoryMediator mediator(nullptr, "/kv", false);
  // The factory's message names a different protocol from the storage's message.
  const std::string text = "注入类未实现ZOLTKVStorageFactoryProtocol必要方法";
  EXPECT_EQ(thrownText([&] { mediator.createKVStorageWithName("store"); }), text);
  EXPECT_EQ(thrownText([&] { mediator.initializeKVStorage("/kv"); }), text);
}

}  // namespace
