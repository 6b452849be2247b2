#pragma once

#include <QWidget>

#include <functional>

// A page of the notice center whose controls are made from its form description when it is
// first shown (or asked for with Build): opening the window then costs only what the first
// page needs. The form hears of the made page through its callback.
class TNoticePage : public QWidget
{
public:
    explicit TNoticePage(QWidget *parent = nullptr);

    // Makes the controls once; then runs the callback.
    void Build();
    bool IsBuilt() const { return m_built; }
    void SetBuiltCallback(std::function<void()> built) { m_builtCallback = std::move(built); }

protected:
    // Loads the form description and sets the controls up.
    virtual void SetUpPage() = 0;
    void showEvent(QShowEvent *event) override;

private:
    bool m_built = false;
    std::function<void()> m_builtCallback;
};
