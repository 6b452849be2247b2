#include "forms/base/ufrm_BasicBoot.h"

#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "platform/settings/IniStorage.h"
#include "platform/settings/PropStorage.h"

Tfrm_BasicBoot::Tfrm_BasicBoot(QWidget *parent)
    : Tfrm_Basic(parent)
    , Prop(new platform::PropStorage(this))
{
    setObjectName(QStringLiteral("frm_BasicBoot"));
    setWindowTitle(QStringLiteral("frm_BasicBoot"));
    Prop->setObjectName(QStringLiteral("Prop"));
    Prop->setActive(false);
}

Tfrm_BasicBoot::~Tfrm_BasicBoot() = default;

void Tfrm_BasicBoot::FormCreate()
{
    if (formCreated())
        return;
    Tfrm_Basic::FormCreate();
    Prop->setStorageManager(::IniStorageManager);
    Prop->setSection(ComponentPath(this));
}
