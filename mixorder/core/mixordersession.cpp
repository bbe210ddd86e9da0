#include "mixorder/core/mixordersession.h"

namespace mixorder {

MixorderSession::MixorderSession(HostConnection::DatabaseFactory factory, common::Prompts& prompts,
                                 std::filesystem::path settingsFile, Clock today)
    : m_prompts(prompts), m_state(std::move(settingsFile)), m_connection(std::move(factory), prompts, m_state),
      m_view(m_connection, m_state, std::move(today)), m_selection(m_connection, m_view, prompts),
      m_export(m_connection, m_state, m_selection, prompts)
{
    OpenOrdersView::Hooks hooks;
    hooks.selectionHoldsOrder = [this] { return m_selection.holdsOrder(); };
    hooks.removeAll = [this] { m_selection.removeAll(); };
    hooks.resetFormulaList = [this] { tell(&SessionObserver::formulaListCleared, 1); };
    m_view.setHooks(std::move(hooks));
    m_view.setChanged([this] { tell(&SessionObserver::sessionChanged); });
    m_selection.setChanged([this] { tell(&SessionObserver::sessionChanged); });
    m_selection.setFormulaListClear([this] { tell(&SessionObserver::formulaListCleared, 2); });
    m_selection.setStatusLine(statusLine());
    m_connection.FeedDtlData.setCurrentChanged([this] { tell(&SessionObserver::currentRecordChanged); });
    // A close of the copies that failed is answered with a Refresh.
    m_connection.setCloseFailedHandler([this] { refresh(); });

    runCreationSteps();
}

void MixorderSession::runCreationSteps()
{
    m_state.readOnCreate();
    m_view.mainWindowCreated();
}

MixorderSession::~MixorderSession()
{
    m_connection.setCloseFailedHandler(nullptr);
    m_connection.FeedDtlData.setCurrentChanged(nullptr);
}

HostConnection::StatusLine MixorderSession::statusLine()
{
    return [this](const std::string& text) { tell(&SessionObserver::statusText, text); };
}

bool MixorderSession::connect(const HostConnection::StatusLine& status)
{
    const bool connected = m_connection.newconnect(status ? status : statusLine());
    m_selection.FeedHdrOpened();
    m_view.takeLocationsFromConnection();
    tell(&SessionObserver::copiesReopened);
    return connected;
}

void MixorderSession::shown()
{
    m_export.recoverAtStartup();
    m_view.mainWindowShown();
}

void MixorderSession::refresh()
{
    m_view.refresh(statusLine());
    tell(&SessionObserver::copiesReopened);
}

void MixorderSession::setupConfirmed(bool reconnect)
{
    // The reconnection runs with the mixer type from before the dialog; the new one applies after it.
    if (reconnect) {
        connect();
    }
    m_state.readAfterSetup();
    m_view.batchSizeChanged(std::to_string(m_state.DefaultBatchSize()));
}

} // namespace mixorder
