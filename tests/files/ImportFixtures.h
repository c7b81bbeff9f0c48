/*
 * Holds sample exports as byte constants: one for each source format, and two for Bitwarden (CSV
 * and JSON). Each one is built so that a single parse meets several awkward cases at once. The
 * tests' expected entries follow from these exact bytes, so editing a field here changes what they
 * must expect.
 */
#pragma once

#include <QByteArray>

// Small exports written from each format's documented layout: quotes, commas and line breaks inside fields, a
// byte order mark, CRLF, empty fields, non-ASCII text, folders, history and the fields no entry has a place for.
// Kept apart from the tests, whose moc run does not read raw strings.

const QByteArray kChrome = "name,url,username,password,note\r\n"
                           "Example,https://example.com/login,alice,\"p,w\"\"1\",\r\n"
                           ",https://mail.example.org/,bob@example.org,secret,\"line one\r\nline two\"\r\n"
                           "微博,https://weibo.com,张三,密码,\r\n";

// Every field is quoted and rows end in a bare LF. httpRealm is empty and unquoted. guid and the
// three time columns have no obvious place in an entry.
const QByteArray kFirefox
    = "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\",\"timeLastUsed\","
      "\"timePasswordChanged\"\n"
      "\"https://accounts.example.com\",\"carol\",\"pw3\",,\"https://accounts.example.com\",\"{guid-1}\","
      "\"1609502400000\",\"1612180800000\",\"1614600000000\"\n";

// Plain unquoted CSV whose OTPAuth column holds a whole otpauth URI rather than a bare secret.
const QByteArray kSafari = "Title,URL,Username,Password,Notes,OTPAuth\n"
                           "Bank,https://bank.example.com,dave,pw4,PIN in the safe,otpauth://totp/Bank?secret=JBSW\n";

// Starts with the UTF-8 byte order mark, so the first header only matches once the mark is
// stripped. Group is a slash-separated path, one with a non-ASCII segment. One row has an empty
// username, and the time columns are empty on two rows.
const QByteArray kKeePassXc
    = "\xEF\xBB\xBF\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last "
      "Modified\",\"Created\"\n"
      "\"Root/Work/Servers\",\"SSH box\",\"root\",\"pw5\",\"ssh://10.0.0.1\",\"\",\"\",\"0\",\"2021-03-01T12:00:00Z\","
      "\"2021-01-01T12:00:00Z\"\n"
      "\"Root\",\"Top\",\"eve\",\"pw6\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
      "\"Root/工具\",\"Drill\",\"\",\"pw9\",\"\",\"\",\"\",\"12\",\"\",\"\"\n";

// Writes Url in a different case from the other formats, uses the words true and false for
// Favorite and Archived, and ends with an empty Notes field.
const QByteArray kOnePassword = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
                                "Forum,https://forum.example.net,frank,pw7,,true,false,hobby,\n";

// The first row packs two custom fields, split by a bare newline, into one quoted cell and two
// URIs into one comma-separated login_uri cell. The second row is a note item with no folder and
// empty login columns.
const QByteArray kBitwardenCsv
    = "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
      "社交,1,login,Chat,,\"colour: blue\npet: cat\",0,\"https://chat.example.com,https://m.chat.example.com\","
      "gina,pw8,JBSWY3DP\n"
      ",,note,Wifi code,The code is 1234,,0,,,,\n";

// Items find their folder through folderId, which is null for none, and cover types 1, 2 and 3
// with login, secureNote and card objects. Arcade adds a custom field and a passwordHistory listed
// newest first.
const QByteArray kBitwardenJson = R"({
  "encrypted": false,
  "folders": [ { "id": "f1", "name": "Games" } ],
  "items": [
    { "id": "i1", "folderId": "f1", "type": 1, "name": "Arcade", "notes": null, "favorite": true,
      "login": { "uris": [ { "match": null, "uri": "https://arcade.example" } ], "username": "hank",
                 "password": "now", "totp": null },
      "fields": [ { "name": "Level", "value": "42", "type": 0 } ],
      "passwordHistory": [ { "lastUsedDate": "2021-02-01T00:00:00.000Z", "password": "second" },
                           { "lastUsedDate": "2021-01-01T00:00:00.000Z", "password": "first" } ],
      "creationDate": "2020-12-01T12:00:00.000Z", "revisionDate": "2021-02-02T12:00:00.000Z" },
    { "id": "i2", "folderId": null, "type": 2, "name": "Alarm", "notes": "0000", "favorite": false,
      "secureNote": { "type": 0 } },
    { "id": "i3", "folderId": null, "type": 3, "name": "Visa", "favorite": false,
      "card": { "cardholderName": "Ivy", "brand": "Visa", "number": "4111111111111111", "expMonth": "1",
                "expYear": "2030", "code": "123" } }
  ]
})";

// Groups nest three deep, and the innermost group and its entry have no UUID. The first title uses
// &amp;. Mail has a custom Recovery string and a History of three entries, the first two
// identical.
const QByteArray kKeePassXml = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
  <Meta><Generator>KeePass</Generator></Meta>
  <Root>
    <Group>
      <UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>
      <Name>Database</Name>
      <Entry>
        <UUID>AQAAAAAAAAAAAAAAAAAAAA==</UUID>
        <Times><CreationTime>2021-01-01T12:00:00Z</CreationTime><LastModificationTime>2021-03-01T12:00:00Z</LastModificationTime><Expires>False</Expires></Times>
        <String><Key>Title</Key><Value>Router &amp; Modem</Value></String>
        <String><Key>UserName</Key><Value>admin</Value></String>
        <String><Key>Password</Key><Value ProtectInMemory="True">pw10</Value></String>
        <String><Key>URL</Key><Value>http://192.168.1.1</Value></String>
        <String><Key>Notes</Key><Value>behind the TV</Value></String>
      </Entry>
      <Group>
        <UUID>AgAAAAAAAAAAAAAAAAAAAA==</UUID>
        <Name>Email</Name>
        <Entry>
          <UUID>AwAAAAAAAAAAAAAAAAAAAA==</UUID>
          <String><Key>Title</Key><Value>Mail</Value></String>
          <String><Key>UserName</Key><Value>jack</Value></String>
          <String><Key>Password</Key><Value ProtectInMemory="True">third</Value></String>
          <String><Key>Recovery</Key><Value>blue whale</Value></String>
          <History>
            <Entry><String><Key>Title</Key><Value>Mail</Value></String><String><Key>Password</Key><Value>first</Value></String></Entry>
            <Entry><String><Key>Title</Key><Value>Mail</Value></String><String><Key>Password</Key><Value>first</Value></String></Entry>
            <Entry><String><Key>Title</Key><Value>Mail</Value></String><String><Key>Password</Key><Value>second</Value></String></Entry>
          </History>
        </Entry>
        <Group>
          <Name>Family</Name>
          <Entry>
            <String><Key>Title</Key><Value>Mum</Value></String>
            <String><Key>UserName</Key><Value>kate</Value></String>
            <String><Key>Password</Key><Value>pw11</Value></String>
          </Entry>
        </Group>
      </Group>
    </Group>
    <DeletedObjects/>
  </Root>
</KeePassFile>
)";
