#pragma once
// Typing into a box as a user does, for the window and dialog tests.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>
#include <QTest>

// Puts the focus in box and types text in place of what it held, without
// leaving it.
inline void TypeInto(QLineEdit* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    // A window shown again becomes active a moment later; the focus waits for it.
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 2000)) << "the box did not take the focus";
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// Types text into box and leaves it with the tab key.
inline void TypeAndLeave(QLineEdit* box, const QString& text) {
    TypeInto(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_FALSE(box->hasFocus()) << "the tab key did not leave the box";
}
