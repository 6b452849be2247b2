/*
 * Starts with two datasets of its own behind two data sources, then tries to replace them with the
 * host's through GetGlobalCds.
 */
#include "common/udm_GlobalData.h"

#include "common/pas_Func.h"
#include "platform/dataset/ClientDataSet.h"

Tdm_GlobalData::Tdm_GlobalData(QObject *parent)
    : QObject(parent)
    , ds_loginSiteOwner(new platform::DataSource(this))
    , ds_site(new platform::DataSource(this))
    , m_ownLoginSiteOwner(new platform::ClientDataSet(this))
    , m_ownSite(new platform::ClientDataSet(this))
{
    setObjectName(QStringLiteral("dm_GlobalData"));
    m_ownLoginSiteOwner->setObjectName(QStringLiteral("loginSiteOwner"));
    m_ownSite->setObjectName(QStringLiteral("site"));
    ds_loginSiteOwner->setObjectName(QStringLiteral("ds_loginSiteOwner"));
    ds_site->setObjectName(QStringLiteral("ds_site"));
    loginSiteOwner = m_ownLoginSiteOwner;
    site = m_ownSite;
    ds_loginSiteOwner->setDataSet(m_ownLoginSiteOwner);
    ds_site->setDataSet(m_ownSite);
    try {
        DataModuleCreate();
    } catch (...) {
        // Keeping the error lets construction finish, so the object stays usable with its fallback
        // datasets.
        m_createError = std::current_exception();
    }
}

Tdm_GlobalData::~Tdm_GlobalData()
{
    ds_loginSiteOwner->setDataSet(nullptr);
    ds_site->setDataSet(nullptr);
}

void Tdm_GlobalData::DataModuleCreate()
{
    // Both look-ups precede the data source changes: if "site" is missing, loginSiteOwner is
    // already the host's, while both data sources still show the module's own datasets.
    loginSiteOwner = GetGlobalCds(QStringLiteral("loginSiteOwner"));
    site = GetGlobalCds(QStringLiteral("site"));
    ds_loginSiteOwner->setDataSet(loginSiteOwner);
    ds_site->setDataSet(site);
}
