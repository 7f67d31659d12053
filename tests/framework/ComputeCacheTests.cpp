/*
 * Tests the MD5 hasher, the 64-bit hash of a 16-byte compute key, and a compute cache that builds
 * one cacheable object per key from options and hands out checked-out results. Squared builds its
 * value from a number and counts its creations and destructions in a shared Counters, so the tests
 * can see when the cache computes and when it frees. Other shares Squared's options and key, which
 * lets a test store an object under the wrong class. The fixture gives each test a fresh cache
 * with only Squared registered; tests then check out results, mark objects stale, throw from
 * creation or race threads, and read the counters.
 */
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "PluginBase/ComputeCache/ComputeCacheBase.h"
#include "PluginBase/ComputeCache/MD5.h"
#include "PluginBase/Exception.h"

namespace {

// Two lower-case hex digits per byte, so a 16-byte digest gives the 32-character strings compared
// below.
std::string Hex(const std::array<uint8_t, 16>& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        text += fmt::format("{:02x}", byte);
    }
    return text;
}

// Feeds the message in chunks of split bytes with a shorter last chunk, e.g. 10 bytes at split 4
// give 4, 4, 2; an empty message makes no AddBytes call, so Finish alone must give the empty
// digest. split must be nonzero or the loop never ends.
std::string DigestOf(const std::string& message, uint32_t split) {
    auto state = tq::HasherBase::Make()->CreateState();
    for (size_t start = 0; start < message.size(); start += split) {
        const size_t size = std::min<size_t>(split, message.size() - start);
        state->AddBytes(message.data() + start, static_cast<uint32_t>(size));
    }
    return Hex(state->Finish().mBytes);
}

TEST(MD5, RfcSuiteInOneCallAndInPieces) {
    const std::pair<std::string, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, expected] : suite) {
        // A split of size + 1 sends the whole message in one call and stays nonzero for the empty
        // string.
        EXPECT_EQ(DigestOf(message, static_cast<uint32_t>(message.size()) + 1), expected) << message;
        // Chunk sizes around the 56-byte padding limit and the 64-byte block make chunks straddle
        // block edges.
        for (const uint32_t split : {1u, 55u, 56u, 63u, 64u, 65u}) {
            EXPECT_EQ(DigestOf(message, split), expected) << message << " in pieces of " << split;
        }
    }
}

TEST(MD5, PaddingBoundariesMatchOneCall) {
    // Lengths around the 56-byte padding limit and the 64-byte block.
    for (const size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        // Bytes vary with position, so a misplaced chunk changes the digest; the one-call digest
        // is the reference.
        std::string message(length, '\0');
        for (size_t i = 0; i < length; ++i) {
            message[i] = static_cast<char>(i * 7 + 3);
        }
        const std::string whole = DigestOf(message, static_cast<uint32_t>(length));
        for (const uint32_t split : {1u, 55u, 56u, 63u, 64u, 65u}) {
            EXPECT_EQ(DigestOf(message, split), whole) << length << " / " << split;
        }
    }
}

// A second finalize must leave the digest of "abc" unchanged.
TEST(MD5, FinalizeTwiceKeepsTheDigest) {
    tq::MD5 md5;
    md5.update(reinterpret_cast<const uint8_t*>("abc"), 3);
    md5.finalize();
    md5.finalize();
    EXPECT_EQ(Hex(md5.digest()), "900150983cd24fb0d6963f7d28e17f72");
}

// Known hashes: words 0 wrap nothing, words 0xFF.. wrap past 2^32 when the constant is added.
TEST(ComputeKeyHash, CombinesWordsWithThirtyTwoBitWrap) {
    const std::pair<std::array<uint8_t, 16>, uint64_t> cases[] = {
        {{}, 0x28253ac8e7777u},
        {{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
         0x251bf5ac5f9e3u},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0x28253ac82a935u},
    };
    for (const auto& [bytes, hash] : cases) {
        tq::ComputeKey key;
        key.mBytes = bytes;
        // The first byte is printed to tell the failing case apart.
        EXPECT_EQ(tq::ComputeKeyHash{}(key), hash) << int(bytes[0]);
    }
}

// A cacheable value made from a number, counting creations and destructions.
struct Counters {
    // Atomic because the concurrency test creates objects from several threads.
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

class Squared final : public tq::CacheableBase {
public:
    struct Options final : tq::CacheableOptionsBase {
        int mValue = 0;
        Counters* mCounters = nullptr;
        std::function<void()> mDuringCreate;
    };

    // mDuringCreate runs while the cache is creating this object, letting tests query the cache or
    // throw from creation; created counts only constructions that finish. mCounters must be
    // non-null.
    explicit Squared(const Options& options) : mSquare(options.mValue * options.mValue), mCounters(options.mCounters) {
        if (options.mDuringCreate) {
            options.mDuringCreate();
        }
        ++mCounters->created;
    }
    ~Squared() override { ++mCounters->destroyed; }

    uint64_t GetApproxSize() const override { return sizeof(*this); }
    // Tests set mStale on a checked-out object to make the cache treat its entry as a miss.
    bool IsStale() const override { return mStale; }

    static std::string GetClassName() { return "test.squared"; }

    // The key covers only mValue's bytes, not the counters or callback, so two OptionsFor(7) give
    // equal keys.
    static tq::ComputeKey GenerateKey(const tq::HasherBase& hasher, const Options& options) {
        auto state = hasher.CreateState();
        state->AddBytes(&options.mValue, sizeof(options.mValue));
        return state->Finish();
    }

    int mSquare;
    Counters* mCounters;
    std::atomic<bool> mStale{false};
};

// Another class under a name of its own, to check the typed front's cast.
class Other final : public tq::CacheableBase {
public:
    using Options = Squared::Options;
    explicit Other(const Options&) {}
    uint64_t GetApproxSize() const override { return 0; }
    static std::string GetClassName() { return "test.other"; }
    // Same key as Squared for equal options, so an Other stored by a mislabelled creator sits at
    // Squared's key.
    static tq::ComputeKey GenerateKey(const tq::HasherBase& hasher, const Options& options) {
        return Squared::GenerateKey(hasher, options);
    }
};

class ComputeCacheTest : public testing::Test {
protected:
    // Only Squared is registered; "test.other" and "test.missing" are not.
    ComputeCacheTest() { mCache->RegisterCacheable(tq::MakeUnique<tq::CacheableCreator<Squared>>()); }

    Squared::Options OptionsFor(int value) {
        Squared::Options options;
        options.mValue = value;
        options.mCounters = &mCounters;
        return options;
    }

    // Declared before mCache so it is destroyed after it: destroying the cache runs Squared
    // destructors that write here.
    Counters mCounters;
    tq::UniquePtr<tq::ComputeCacheBase> mCache = tq::ComputeCacheBase::Make();
};

TEST_F(ComputeCacheTest, EqualOptionsComputeOnceAndShareTheObject) {
    const Squared::Options options = OptionsFor(7);
    EXPECT_FALSE(mCache->DoHasValue("test.squared", options));
    auto first = mCache->ComputeIfNeededAndCheckout<Squared>(options);
    auto second = mCache->ComputeIfNeededAndCheckout<Squared>(OptionsFor(7));
    EXPECT_TRUE(mCache->DoHasValue("test.squared", options));
    // Equal options give one shared object, not a copy.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first->mSquare, 49);
    EXPECT_EQ(mCounters.created, 1);
    auto third = mCache->ComputeIfNeededAndCheckout<Squared>(OptionsFor(8));
    EXPECT_NE(third.Get(), first.Get());
    EXPECT_EQ(mCounters.created, 2);
}

TEST_F(ComputeCacheTest, StaleObjectIsAMissAndIsReplacedWhileEarlierResultsStayValid) {
    const Squared::Options options = OptionsFor(3);
    auto first = mCache->ComputeIfNeededAndCheckout<Squared>(options);
    first->mStale = true;
    // A stale stored object counts as absent.
    EXPECT_FALSE(mCache->DoHasValue("test.squared", options));
    auto second = mCache->ComputeIfNeededAndCheckout<Squared>(options);
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(mCounters.created, 2);
    EXPECT_TRUE(mCache->DoHasValue("test.squared", options));
    EXPECT_EQ(mCache->ComputeIfNeededAndCheckout<Squared>(options).Get(), second.Get());
    // The replaced object is still readable and none was destroyed.
    EXPECT_EQ(first->mSquare, 9);  // the replaced object lives as long as the cache (ASan)
    EXPECT_EQ(mCounters.destroyed, 0);
}

// Both operations throw tq::Exception with code 1 for an unknown class, naming the calling
// function in the message.
TEST_F(ComputeCacheTest, UnregisteredClassFailsInBothOperations) {
    const Squared::Options options = OptionsFor(1);
    for (const bool checkout : {true, false}) {
        try {
            if (checkout) {
                mCache->DoComputeIfNeededAndCheckout("test.missing", options);
            } else {
                mCache->DoHasValue("test.missing", options);
            }
            // Reached only if neither operation threw.
            FAIL() << "no exception";
        } catch (const tq::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1);
            const std::string expected = fmt::format(
                "Throw in function {}() with message \"Failed to compute a cache of unregistered class test.missing\"",
                checkout ? "DoComputeIfNeededAndCheckout" : "DoHasValue");
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

TEST_F(ComputeCacheTest, TypedFrontRefusesAnObjectOfAnotherClass) {
    // The creator of "test.other" makes Other objects; asking for them as Squared must fail.
    class MislabelledCreator final : public tq::CacheableCreatorBase {
    public:
        std::string GetClassName() const override { return Squared::GetClassName(); }
        tq::UniquePtr<tq::CacheableBase> Create(const tq::CacheableOptionsBase& options) const override {
            return tq::MakeUnique<Other>(dynamic_cast<const Other::Options&>(options));
        }
        tq::ComputeKey GenerateKey(const tq::HasherBase& hasher, const tq::CacheableOptionsBase& options) const override {
            return Other::GenerateKey(hasher, dynamic_cast<const Other::Options&>(options));
        }
    };
    mCache->RegisterCacheable(tq::MakeUnique<MislabelledCreator>());
    // The creator runs and makes an Other, so the cast to Squared fails with std::bad_cast.
    EXPECT_THROW(mCache->ComputeIfNeededAndCheckout<Squared>(OptionsFor(3)), std::bad_cast);
    // Replacing the creator keeps the stored object.
    EXPECT_TRUE(mCache->DoHasValue("test.squared", OptionsFor(3)));
}

TEST_F(ComputeCacheTest, CreateRunsUnlockedAndMayQueryItsOwnClass) {
    Squared::Options options = OptionsFor(5);
    // Starts true so the test fails if the callback never ran.
    bool seenDuringCreate = true;
    // Re-enters the same cache during creation; the call returns, and reports false because the
    // object is stored only after Create finishes.
    options.mDuringCreate = [&] { seenDuringCreate = mCache->DoHasValue("test.squared", OptionsFor(5)); };
    auto result = mCache->ComputeIfNeededAndCheckout<Squared>(options);
    EXPECT_FALSE(seenDuringCreate);
    EXPECT_TRUE(mCache->DoHasValue("test.squared", options));
}

TEST_F(ComputeCacheTest, ThrowingCreateStoresNothingAndLeavesNothingLocked) {
    Squared::Options options = OptionsFor(6);
    options.mDuringCreate = [] { throw std::runtime_error("cannot compute"); };
    EXPECT_THROW(mCache->ComputeIfNeededAndCheckout<Squared>(options), std::runtime_error);
    // A throw from creation stores nothing, and the next checkout computes afresh.
    EXPECT_FALSE(mCache->DoHasValue("test.squared", options));
    auto result = mCache->ComputeIfNeededAndCheckout<Squared>(OptionsFor(6));
    EXPECT_EQ(result->mSquare, 36);
}

TEST_F(ComputeCacheTest, MovedFromResultDoesNotCheckIn) {
    // Stub cache: every checkout returns a result on mObject, and Checkin counts the calls it
    // gets.
    class CountingCache final : public tq::ComputeCacheBase {
    public:
        void RegisterCacheable(tq::UniquePtr<tq::CacheableCreatorBase>) override {}
        tq::ComputeCacheResultBase DoComputeIfNeededAndCheckout(const std::string&,
                                                                const tq::CacheableOptionsBase&) override {
            return tq::ComputeCacheResultBase(this, &mObject);
        }
        bool DoHasValue(const std::string&, const tq::CacheableOptionsBase&) override { return true; }
        void Checkin(tq::ComputeCacheResultBase&, void* token) override {
            EXPECT_EQ(token, &mObject);
            ++mCheckins;
        }
        Other mObject{Other::Options{}};
        int mCheckins = 0;
    };
    CountingCache cache;
    {
        auto result = cache.ComputeIfNeededAndCheckout<Other>(Other::Options{});
        // Moving empties result, so of the two only moved checks in at scope end: one check-in,
        // not two.
        auto moved = std::move(result);
        EXPECT_EQ(cache.mCheckins, 0);
    }
    EXPECT_EQ(cache.mCheckins, 1);
}

// All eight threads miss on the same key and create at once; the cache keeps one object and the
// displaced ones stay alive until the cache is gone.
TEST_F(ComputeCacheTest, ConcurrentMissesKeepValidResultsAndEveryObjectIsDestroyedOnce) {
    constexpr int kThreads = 8;
    std::atomic<int> arrived{0};
    std::vector<tq::ComputeCacheResult<Squared>> results;
    std::mutex resultsMutex;
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                Squared::Options options = OptionsFor(9);
                // Every thread misses, then waits for the others, so their creations overlap.
                options.mDuringCreate = [&] {
                    ++arrived;
                    // Spins until all threads are inside creation; if any thread found a stored
                    // object instead, arrived would stay below kThreads and the others would spin
                    // forever.
                    while (arrived < kThreads) {
                        std::this_thread::yield();
                    }
                };
                auto result = mCache->ComputeIfNeededAndCheckout<Squared>(options);
                // Threads push results concurrently, so the vector needs the mutex.
                std::lock_guard lock(resultsMutex);
                results.push_back(std::move(result));
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(mCounters.created, kThreads);
    for (const auto& result : results) {
        EXPECT_EQ(result->mSquare, 81);  // displaced objects are still alive (ASan)
    }
    // Checking every result back in frees nothing while the cache lives.
    results.clear();
    EXPECT_EQ(mCounters.destroyed, 0);
    // Destroying the cache frees all eight objects, the stored one and those displaced.
    mCache.reset();
    EXPECT_EQ(mCounters.destroyed, kThreads);
}

}  // namespace
