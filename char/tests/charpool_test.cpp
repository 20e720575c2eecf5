/*
 * Checks the arithmetic of a pool: a value, its maximum, a rate of change per second and the
 * millisecond the value holds for. Reading projects the stored value to a given time and leaves
 * the pool alone, while updating, adding or setting stores a new value with its time. Later
 * results therefore depend on the time an earlier call stored, and several tests make their calls
 * in sequence on one pool for that reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "char/charpool.h"

namespace {

// Writes the fields straight in after the init, so no cap or floor applies and a test can start
// from a value out of bounds, such as -0.2 or 120 of 100.
CharPool Pool(float value, float max, float rate, uint32_t time = 0) {
    CharPool pool;
    CharPoolInit(&pool);
    pool.value = value;
    pool.max = max;
    pool.rate = rate;
    pool.time = time;
    return pool;
}

TEST(CharPool, NewPoolIsFull) {
    CharPool pool;
    CharPoolInit(&pool);
    EXPECT_EQ(pool.value, 1.0f);
    EXPECT_EQ(pool.max, 1.0f);
    EXPECT_EQ(pool.rate, 0.0f);
    EXPECT_EQ(pool.time, 0u);
}

TEST(CharPool, RegeneratesAndDrainsWithinItsBounds) {
    CharPool up = Pool(0.5f, 1.0f, 0.1f, 1000);
    EXPECT_NEAR(CharPoolGetValue(&up, 2000), 0.6f, 1e-6);
    EXPECT_EQ(up.value, 0.5f);  // reading leaves it
    // Ten seconds at 0.1 would give 1.5; the maximum holds it at 1.0.
    EXPECT_EQ(CharPoolGetValue(&up, 11000), 1.0f);
    EXPECT_NEAR(CharPoolUpdate(&up, 2000), 0.6f, 1e-6);
    EXPECT_EQ(up.time, 2000u);

    CharPool down = Pool(0.5f, 1.0f, -0.1f);
    EXPECT_EQ(CharPoolGetValue(&down, 10000), 0.0f);
    // Below 0 already: regeneration does not sink it further.
    CharPool under = Pool(-0.2f, 1.0f, -0.1f);
    EXPECT_EQ(CharPoolGetValue(&under, 5000), -0.2f);
    CharPool rising = Pool(-0.2f, 1.0f, 0.1f);
    EXPECT_NEAR(CharPoolGetValue(&rising, 1000), -0.1f, 1e-6);
    // The clock wraps: the elapsed time is an unsigned difference.
    CharPool wrap = Pool(0.0f, 1.0f, 0.1f, 0xFFFFFC18);
    // 0xFFFFFC18 is 1000 short of the wrap, so time 0 counts as one second later and adds 0.1.
    EXPECT_NEAR(CharPoolGetValue(&wrap, 0), 0.1f, 1e-6);
    // A time just before the pool's own moves it nowhere, in either
    // direction, and leaves its time.
    for (float rate : {0.1f, -0.1f}) {
        // Unsigned, 4990 - 5000 is close to 2^32, and taking that as elapsed time would drive the
        // value to a bound.
        CharPool behind = Pool(0.5f, 1.0f, rate, 5000);
        EXPECT_EQ(CharPoolGetValue(&behind, 4990), 0.5f);
        EXPECT_EQ(CharPoolUpdate(&behind, 4990), 0.5f);
        EXPECT_EQ(behind.time, 5000u);
    }
}

TEST(CharPool, AddValueCapsAndFloors) {
    struct Case {
        float base, delta;
        bool floor;
        float want;
    } cases[] = {
        {0.5f, 0.2f, false, 0.7f}, {0.9f, 0.5f, false, 1.0f}, {0.3f, -0.5f, false, -0.2f},
        {0.3f, -0.5f, true, 0.0f}, {-0.3f, -0.5f, true, -0.3f}, {-0.3f, 0.1f, true, -0.2f},
    };
    // The sum starts from the base passed in, not from the pool's own 0. With the floor on, 0.3 -
    // 0.5 stops at 0, but a base already at -0.3 stays there rather than sinking or jumping up to
    // 0.
    for (const Case& c : cases) {
        CharPool pool = Pool(0, 1.0f, 0);
        EXPECT_NEAR(CharPoolAddValue(&pool, 77, c.base, c.delta, c.floor), c.want, 1e-6) << c.base << " " << c.delta;
        EXPECT_EQ(pool.time, 77u);
    }
}

TEST(CharPool, SetValueFractionRate) {
    CharPool pool = Pool(0, 200.0f, 0);
    CharPoolSetFraction(&pool, 5, 0.25f);
    EXPECT_EQ(pool.value, 50.0f);
    CharPoolSetValue(&pool, 6, 500.0f);
    EXPECT_EQ(pool.value, 200.0f);
    EXPECT_EQ(pool.time, 6u);

    CharPool rate = Pool(10.0f, 100.0f, 2.0f, 0);
    // An unchanged rate returns 0 and keeps the old time, so the second that has passed is still
    // to be counted.
    EXPECT_EQ(CharPoolSetRate(&rate, 1000, 2.0f), 0);
    EXPECT_EQ(rate.time, 0u);
    EXPECT_EQ(CharPoolSetRate(&rate, 1000, 5.0f), 1);
    EXPECT_NEAR(rate.value, 12.0f, 1e-5);  // advanced at the old rate first
    EXPECT_EQ(rate.time, 1000u);
}

TEST(CharPool, SetMax) {
    // With the last argument true the value moves by the change in the maximum: 80 + 50 = 130
    // here, and 80 - 40 = 40 below.
    CharPool up = Pool(80.0f, 100.0f, 0);
    EXPECT_EQ(CharPoolSetMax(&up, 1, 150, true), 1);
    EXPECT_EQ(up.value, 130.0f);
    EXPECT_EQ(CharPoolSetMax(&up, 2, 150, true), 0);

    CharPool down = Pool(80.0f, 100.0f, 0);
    EXPECT_EQ(CharPoolSetMax(&down, 1, 60, true), 1);
    EXPECT_EQ(down.value, 40.0f);

    // The increase is held to the room left up to the new maximum.
    CharPool over = Pool(120.0f, 100.0f, 0);
    EXPECT_EQ(CharPoolSetMax(&over, 1, 150, true), 1);
    EXPECT_EQ(over.value, 150.0f);

    // With false the value stays put unless the new maximum is below it: 80 survives 150 but is
    // cut to 50.
    CharPool plain = Pool(80.0f, 100.0f, 0);
    EXPECT_EQ(CharPoolSetMax(&plain, 1, 150, false), 1);
    EXPECT_EQ(plain.value, 80.0f);
    EXPECT_EQ(CharPoolSetMax(&plain, 2, 50, false), 1);
    EXPECT_EQ(plain.value, 50.0f);
    EXPECT_EQ(plain.max, 50.0f);
}

TEST(CharPoolDeathTest, ProgramFaultsAreFatal) {
    // The style is a global flag, so it is saved here and put back at the end for the tests that
    // follow.
    std::string saved = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    CharPool pool = Pool(1, 1, 0);
    EXPECT_DEATH(CharPoolSetMax(&pool, 0, 0, false), "range > 0");
    EXPECT_DEATH(CharPoolSetFraction(&pool, 0, 1.5f), "fraction <= 1.0f");
    GTEST_FLAG_SET(death_test_style, saved);
}

}  // namespace
