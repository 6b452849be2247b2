#pragma once

#include <QObject>
#include <QPointer>

#include <exception>

namespace platform {
class ClientDataSet;
class DataSource;
} // namespace platform

// The host's site datasets as the module sees them, with their data sources.
class Tdm_GlobalData : public QObject
{
    Q_OBJECT
public:
    // Runs DataModuleCreate; an error there is kept (createError) for the caller to report, and
    // the module keeps its own, empty datasets for what was not assigned.
    explicit Tdm_GlobalData(QObject *parent = nullptr);
    ~Tdm_GlobalData() override;

    // The host's datasets "loginSiteOwner" and "site" (SITE_CODE, SITE_NAME, SUPERIOR_SITE)
    // after creation; the module's own empty datasets of those names before.
    QPointer<platform::ClientDataSet> loginSiteOwner;
    QPointer<platform::ClientDataSet> site;
    platform::DataSource *ds_loginSiteOwner;
    platform::DataSource *ds_site;

    // Takes the host's datasets through the host bridge, then points the data sources at them.
    // Throws the bridge's error when the host lacks one; later assignments are then skipped.
    void DataModuleCreate();

    // The error DataModuleCreate raised during construction, or none.
    std::exception_ptr createError() const { return m_createError; }

    platform::ClientDataSet *ownLoginSiteOwner() const { return m_ownLoginSiteOwner; }
    platform::ClientDataSet *ownSite() const { return m_ownSite; }

private:
    platform::ClientDataSet *m_ownLoginSiteOwner;
    platform::ClientDataSet *m_ownSite;
    std::exception_ptr m_createError;
};
