#pragma once

// Every test source sees this first (tests/CMakeLists.txt). Qt Test's waits are hang guards here:
// what passes, passes as soon as it holds, and a wait that expires fails at once with a line that
// names what it waited for. Qt's own wait for as long again twice over, to say whether a longer
// one would have done, and count their time in slices a busy machine stretches: two that expire
// in one program outlast its time limit, which then kills it without a line. A wait that names no
// time of its own waits as long as a hang guard (HangGuard), not Qt's five seconds, which a busy
// machine outlasts before what it waits for comes.
#include "support/HangGuard.h"

#include <QDeadlineTimer>
#include <QtTest/qtestcase.h>
#include <QtTest/qtestsystem.h>

#define TAVRIN_TRY_MS HangGuard::kDefaultMs

// Looks at expr until it holds, the test has failed or the wait's time is up; tavrin_try_held says
// whether it held. Followed by TAVRIN_TRY_END or a compare of its own.
#define TAVRIN_TRY_LOOP(expr, timeout) \
    const int tavrin_try_ms = HangGuard::Ms(timeout); \
    const QDeadlineTimer tavrin_try_deadline(tavrin_try_ms); \
    bool tavrin_try_held = false; \
    while (!(tavrin_try_held = static_cast<bool>(expr)) && !(QTest::runningTest() && QTest::currentTestFailed()) \
           && !tavrin_try_deadline.hasExpired()) \
        QTest::qWait(HangGuard::Step(tavrin_try_deadline));

#define TAVRIN_TRY_END(exprText, said) \
    if (!tavrin_try_held) { \
        if (!(QTest::runningTest() && QTest::currentTestFailed())) \
            QTest::qFail(HangGuard::Expired(exprText, tavrin_try_ms, said).constData(), __FILE__, __LINE__); \
        return; \
    }

// A compare that did not hold is made once more, so that its line shows both values.
#define TAVRIN_TRY_COMPARED(exprText, compare) \
    if (!tavrin_try_held) { \
        if (QTest::runningTest() && QTest::currentTestFailed()) \
            return; \
        qWarning("%s", HangGuard::Expired(exprText, tavrin_try_ms).constData()); \
        compare; \
    }

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#undef QTRY_COMPARE_GE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    do { \
        TAVRIN_TRY_LOOP(expr, timeout) \
        TAVRIN_TRY_END(#expr, nullptr) \
    } while (false)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TAVRIN_TRY_MS)

#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout) \
    do { \
        TAVRIN_TRY_LOOP(expr, timeout) \
        TAVRIN_TRY_END(#expr, static_cast<const char*>(messageExpression)) \
    } while (false)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TAVRIN_TRY_MS)

#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout) \
    do { \
        TAVRIN_TRY_LOOP((expr) == (expected), timeout) \
        TAVRIN_TRY_COMPARED(#expr " == " #expected, QCOMPARE(expr, expected)) \
    } while (false)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TAVRIN_TRY_MS)

#define QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, op, opId, timeout) \
    do { \
        TAVRIN_TRY_LOOP(((left) op (right)), timeout) \
        TAVRIN_TRY_COMPARED(#left " " #op " " #right, QCOMPARE_OP_IMPL(left, right, op, opId)) \
    } while (false)
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, timeout) QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, ==, Equal, timeout)
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, TAVRIN_TRY_MS)
#define QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, timeout) QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, !=, NotEqual, timeout)
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, TAVRIN_TRY_MS)
#define QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, timeout) QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, <, LessThan, timeout)
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, TAVRIN_TRY_MS)
#define QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, timeout) QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, <=, LessThanOrEqual, timeout)
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, TAVRIN_TRY_MS)
#define QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, timeout) QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, >, GreaterThan, timeout)
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, TAVRIN_TRY_MS)
#define QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, timeout) QTRY_COMPARE_OP_WITH_TIMEOUT_IMPL(left, right, >=, GreaterThanOrEqual, timeout)
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, TAVRIN_TRY_MS)
