#include "tests/windows/PageServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <utility>

namespace tunelift::testing {
namespace {

constexpr char kPagePath[] = "/tunelift.php";

QByteArray Response(const QByteArray& status, const QByteArray& body) {
  // no-store: every navigation reaches the server, none is answered from the browser's cache.
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Connection: close\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

PageServer::PageServer() {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    }
  });
}

QUrl PageServer::PageAddress() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                  .arg(server_.serverPort())
                  .arg(QLatin1String(kPagePath)));
}

void PageServer::Serve(QTcpSocket* socket) {
  // The request line is enough; wait until it is complete.
  if (!socket->canReadLine()) {
    return;
  }
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);  // one request a connection
  const QList<QByteArray> request = socket->readLine().trimmed().split(' ');
  socket->readAll();
  // The path alone, or a whole address when the server is a browser's proxy.
  const bool page = request.size() >= 2 && request[0] == "GET" &&
                    (request[1] == kPagePath ||
                     (request[1].startsWith("http://") &&
                      QUrl(QString::fromLatin1(request[1])).path() == QLatin1String(kPagePath)));
  if (page) {
    ++page_requests_;
    if (held_) {
      waiting_ << socket;
      return;
    }
    socket->write(Response("200 OK", page_));
  } else {
    socket->write(Response("404 Not Found", "<html><body>Not found</body></html>"));
  }
  socket->disconnectFromHost();
}

void PageServer::Release() {
  held_ = false;
  for (const QPointer<QTcpSocket>& socket : std::exchange(waiting_, {})) {
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
      socket->write(Response("200 OK", page_));
      socket->disconnectFromHost();
    }
  }
}

}  // namespace tunelift::testing
