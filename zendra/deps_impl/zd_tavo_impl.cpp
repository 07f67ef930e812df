/*
 * Adapts a Tavo store to the client storage protocol by forwarding calls. Double and bool reads
 * give Tavo 0.0 and false as defaults, and Config objects are stored as strings from
 * EncodeStoredConfig and decoded on read. setData always fails, although dataForKey still reads
 * bytes.
 */
#include "zendra/deps_impl/zd_tavo_impl.h"

#include <exception>
#include <utility>

#include "tavo/core/tavo.h"
#include "zendra/core/internal/data/stored_config_codec.h"
#include "zendra/core/zendra_log.h"

ZDTavoImpl::ZDTavoImpl(std::shared_ptr<Tavo> store) : store_(std::move(store)) {}

bool ZDTavoImpl::containsKey(std::string key) {
  return store_->containsKey(key);
}

std::vector<std::string> ZDTavoImpl::allKeys() {
  return store_->allKeys();
}

bool ZDTavoImpl::setData(const std::vector<uint8_t>& /*data*/, std::string /*key*/) {
  // Raw bytes are not part of what the client persists.
  return false;
}

std::vector<uint8_t> ZDTavoImpl::dataForKey(std::string key) {
  return store_->getBytes(key);
}

void ZDTavoImpl::removeValueForKey(std::string key) {
  store_->removeValueForKey(key);
}

void ZDTavoImpl::removeValuesForKeys(std::vector<std::string> keys) {
  store_->removeValuesForKeys(keys);
}

bool ZDTavoImpl::setString(std::string key, std::string value) {
  // The protocol takes the key first but Tavo the value first, so the arguments swap here.
  return store_->setString(value, key);
}

std::string ZDTavoImpl::stringForKey(std::string key) {
  std::string value;
  // Cleared so that a failed read always yields an empty string, whatever getString left behind.
  if (!store_->getString(key, value)) value.clear();
  return value;
}

bool ZDTavoImpl::setDouble(double value, std::string key) {
  return store_->setDouble(value, key);
}

double ZDTavoImpl::doubleForKey(std::string key) {
  return store_->getDouble(key, 0.0);
}

bool ZDTavoImpl::setBool(bool value, std::string key) {
  return store_->setBool(value, key);
}

bool ZDTavoImpl::boolForKey(std::string key) {
  return store_->getBool(key, false);
}

bool ZDTavoImpl::setObject(const zendra::Config& object, std::string key) {
  std::string text;
  try {
    // An encoding error becomes a logged false instead of an exception reaching the caller.
    text = zendra::EncodeStoredConfig(object);
  } catch (const std::exception& e) {
    ZD_LOG_ERROR("setObject", "Error serializing JSON object: %s", e.what());
    return false;
  }
  return store_->setString(text, key);
}

zendra::Config ZDTavoImpl::objectForKey(std::string key) {
  zendra::Config config;
  // DecodeStoredConfig's result is ignored, so a missing or unreadable entry still returns a
  // Config, filled as far as decoding got.
  zendra::DecodeStoredConfig(stringForKey(std::move(key)), &config);
  return config;
}

void ZDTavoImpl::clearAll() {
  store_->clearAll(false);
}

void ZDTavoImpl::trim() {
  store_->trim();
}

void ZDTavoImpl::clearMemoryCache() {
  store_->clearMemoryCache(false);
}

void ZDTavoImpl::lock() {
  store_->lock();
}

void ZDTavoImpl::unlock() {
  store_->unlock();
}

void ZDTavoImpl::sync() {
  store_->sync(TAVO_SYNC);
}
