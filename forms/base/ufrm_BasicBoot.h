#pragma once

#include "forms/base/ufrm_Basic.h"

namespace platform {
class PropStorage;
} // namespace platform

// A base form with a property storage attached to the module's settings file.
class Tfrm_BasicBoot : public Tfrm_Basic
{
    Q_OBJECT
public:
    explicit Tfrm_BasicBoot(QWidget *parent = nullptr);
    ~Tfrm_BasicBoot() override;

    platform::PropStorage *Prop;

    void FormCreate() override;
};
