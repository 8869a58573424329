// What the tests of the graphical backend share: waiting for a condition
// with a deadline, and clicking a button of a shown window.
#pragma once
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>
#include <functional>
#include <thread>

#include "plat/ui_backend.h"
#include "ui/qt/QtBackend.h"

namespace qttest {

// Polls `ready` until it holds or `seconds` pass.
inline bool WaitUntil(const std::function<bool()>& ready, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// On the toolkit's thread: clicks button `id` of the shown window made from
// template `templateId`; false when there is none (yet).
inline bool ClickShownButton(unsigned templateId, int id) {
  for (auto& t : plat::ui::TopLevelWindows()) {
    if (!t.visible || t.templateId != templateId) continue;
    QWidget* w = plat::ui::qt::WidgetOf(t.handle);
    auto* button = w ? w->findChild<QPushButton*>(QString::number(id)) : nullptr;
    if (button != nullptr && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
  }
  return false;
}

}  // namespace qttest
