// A tiny HTTP server on the loopback interface that serves one small page and counts the requests
// for it, so tests can see how often the download window navigates.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace tunelift::testing {

class PageServer : public QObject {
 public:
  // Listens on 127.0.0.1 at a free port.
  PageServer();

  // http://127.0.0.1:<port>/tunelift.php
  QUrl PageAddress() const;
  // The port, for a browser that takes the server as its proxy (--proxy-server=127.0.0.1:<port>):
  // a request for the page's path on any host is then answered with the page.
  quint16 Port() const { return server_.serverPort(); }
  // The HTML the page is answered with (a small page unless set).
  void SetPage(const QByteArray& html) { page_ = html; }
  // Requests for the page's path so far (other paths, such as the icon, are answered 404 and not
  // counted).
  int PageRequests() const { return page_requests_; }
  // While held, requests for the page get no answer, so that the page stays loading; Release
  // answers them.
  void Hold() { held_ = true; }
  void Release();

 private:
  void Serve(QTcpSocket* socket);

  QTcpServer server_;
  QByteArray page_ = "<!DOCTYPE html><html><body><p>Download page</p></body></html>";
  int page_requests_ = 0;
  bool held_ = false;
  QList<QPointer<QTcpSocket>> waiting_;
};

}  // namespace tunelift::testing
