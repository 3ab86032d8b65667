// The FTP client: one file per exchange, image type, passive mode,
// retrieval only. Commands end in a single line feed.
#ifndef NET_FTP_CLIENT_H_
#define NET_FTP_CLIENT_H_

#include "TcpTransport.h"

#define FTP_CONTROL_PORT 21
// Bytes asked for by each receive of the data connection.
#define FTP_RECEIVE_CHUNK 1460

// The anonymous login's password (an e-mail-form text).
#define FTP_ANONYMOUS_PASSWORD "guest@router.lan"

EFI_STATUS FtpSendCommand(TcpConnection *Control, CONST CHAR8 *Format, ...);
// Reads one reply: *Code is the decimal value of the first three
// characters of its last line; *Text (when asked for) the last line after
// the code and its separator, up to its end of line. The status of the last
// receive.
EFI_STATUS FtpReadReply(TcpConnection *Control, UINT32 *Code, CHAR8 **Text);
// Finds the last line of a reply in Buffer[0, Held): a line whose fourth
// character is not '-'. TRUE with its start and the index of its line feed;
// FALSE with the start of the line still incomplete.
BOOLEAN FtpReplyFindLastLine(CONST CHAR8 *Buffer, UINT32 Held, UINT32 *LineStart, UINT32 *LineFeed);
// Skips line feeds, carriage returns and spaces, then reads decimal digits;
// 0 when there are none, 0xFFFFFFFF when the number does not fit.
UINT32 ParseDecimal(CONST CHAR8 *Text);
// The "(h1,h2,h3,h4,p1,p2)" of a passive reply; the text is changed in
// place. EFI_NOT_FOUND when it has no usable address and port.
EFI_STATUS FtpParsePassiveReply(CHAR8 *Text, UINT8 Address[4], UINT16 *Port);

EFI_STATUS FtpLogin(TcpConnection *Control, CONST CHAR8 *User, CONST CHAR8 *Password);
// Retrieves RemoteFile into Buffer, which has room for FTP_FILE_SIZE_LIMIT
// bytes; *Size is set once the whole file arrived.
EFI_STATUS FtpRetrieve(TcpConnection *Control, CONST CHAR8 *RemoteFile, UINT8 *Buffer, UINT32 *Size);
EFI_STATUS FtpQuit(TcpConnection *Control);
// A complete exchange with the server at Address (network order): control
// connection to port 21, login, one retrieval, quit.
EFI_STATUS FtpGetFile(CONST UINT8 Address[4], CONST CHAR8 *User, CONST CHAR8 *Password, CONST CHAR8 *RemoteFile,
                      UINT8 *Buffer, UINT32 *Size);

#endif  // NET_FTP_CLIENT_H_
