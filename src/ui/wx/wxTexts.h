/*
 * Holds the wording shown to the player as constants, one for each message, label or title. Each
 * constant is a single string with seven entries and six bars, and an entry is known only by its
 * position. text() in wxText.h takes such a constant, has localise() choose the entry and decodes
 * the result as UTF-8, so the literals must reach the program in that encoding. Entries that are
 * templates carry placeholders for the caller to fill after the choice of language, so a
 * placeholder has to be present, spelt the same, in each translation.
 */
#pragma once

// The player's texts of the main window and its message boxes, each in the seven languages joined with '|':
// English, French, Spanish, German, Italian, Dutch, Portuguese (see core/Localise.h).

namespace Dravik::Texts {

// The position decides the language: Protokoll is German because three bars stand before it.
// Dropping one entry with its bar would move all later ones forward, and Spanish players would
// read Protokoll. For the same reason no translation may contain a bar of its own.
inline constexpr const char* logTab = "Logs|Journal|Registros|Protokoll|Registro|Logboek|Histórico";
// An accented letter such as the é of Actualités takes two bytes in UTF-8, so the length of a
// constant in bytes is not its number of letters. Measure or cut a text after text() has decoded
// it.
inline constexpr const char* newsTab = "News|Actualités|Noticias|Neuigkeiten|Notizie|Nieuws|Novidades";
// The bare word, without blank or brackets, because playChecking's word is placed after it: in
// French the two give "Jouer (vérification…)". Neither constant holds the brackets.
inline constexpr const char* play = "Play|Jouer|Jugar|Spielen|Gioca|Spelen|Jogar";
// The compiler joins neighbouring literals with nothing between them. The bar that ends the first
// piece is therefore part of the value: without it the Spanish and German entries would run
// together as one, and only six would be left.
inline constexpr const char* patchNote =
    "Patch note...|Notes de mise à jour...|Parche de contenido...|"
    "Patch info...|Note della patch...|Patch notitie...|Notas do patch...";
inline constexpr const char* options =
    "Options...|Options...|Opciones...|Optionen...|Opzioni...|Opties|Opções...";
// Gives the state alone, without saying what is current; gameIsCurrent is the wording that names
// the game.
inline constexpr const char* upToDate =
    "Up-to-date|A jour|Actualizado|Aktuell|Aggiornato|Bijgewerkt|Atualizado";
// The German entry is split over two pieces. The blank after "Bitte" at the end of the first piece
// is the gap between the words, so it must stay when the lines are wrapped again.
inline constexpr const char* pleaseWait = "Please wait...|Patience...|Espere por favor...|Bitte "
                                          "warten...|Attendere prego|Even wachten aub|Aguarde...";
inline constexpr const char* noNews =
    "No news|Aucune actualité|No hay noticias|Keine Neuigkeiten|Nessuna notizia|Geen nieuws|Sem novidades";
// Says that an update took place. A run that found the game current and installed nothing has its
// own text, gameIsCurrent.
inline constexpr const char* updateComplete = "Update complete|Mise à jour terminée|Actualización terminada|"
                                              "Update beendet|Aggiornamento completato|Update voltooid|"
                                              "Atualização completa";
// The status when the game was current already and nothing was installed.
inline constexpr const char* gameIsCurrent = "Kelto is up to date|Kelto est à jour|Kelto está actualizado|"
                                             "Kelto ist auf dem neuesten Stand|Kelto è aggiornato|"
                                             "Kelto is up-to-date|Kelto está atualizado";
inline constexpr const char* readNews =
    "Read News|Lecture des actualités|Leer las noticias|Die Neuigkeiten lesen|"
    "Lettura delle notizie|Lees Nieuws|Ler Notícias";
// Followed by the file's name, hence the blank each translation ends with.
inline constexpr const char* installing = "Installing |Installation de |Instalar |Installation von |"
                                          "Installazione |Aan het installeren |Instalando ";
// Ja is both the German and the Dutch entry, and No in the next constant serves English, Spanish
// and Italian. A label therefore identifies neither the language nor, by itself, a button: compare
// ids such as wxYES, as Prompter::messageBox returns them, not the words.
inline constexpr const char* yes = "Yes|Oui|Sí|Ja|Sì|Ja|Sim";
inline constexpr const char* no = "No|Non|No|Nein|No|Nee|Não";
// Button labels the toolkit would otherwise take from the system's language instead of the launcher's.
inline constexpr const char* cancel = "Cancel|Annuler|Cancelar|Abbrechen|Annulla|Annuleren|Cancelar";
inline constexpr const char* apply = "Apply|Appliquer|Aplicar|Übernehmen|Applica|Toepassen|Aplicar";
inline constexpr const char* browse = "Browse|Parcourir|Examinar|Durchsuchen|Sfoglia|Bladeren|Procurar";

// The blank before the question mark in the French entry belongs to French typography, which is
// why punctuation is kept inside each translation instead of being added by code. The short third
// piece is the end of the Spanish sentence, not an entry of its own.
inline constexpr const char* closeQuestion =
    "Do you want to close this application?|Voulez-vous fermer l'application ?|¿Quieres cerrar la "
    "aplicación?|"
    "Möchten Sie die Anwendung schließen?|Vuoi chiudere l'applicazione?|Wil je de applicatie sluiten?|"
    "Você quer fechar a aplicação?";

// About the game's files; updatingLauncher is the counterpart for the program itself. The two are
// easily swapped, as both have the same form in each language.
inline constexpr const char* updatingGame = "Updating game...|Mise à jour du jeu...|Actualizando el juego...|"
                                            "Spiel wird aktualisiert...|Aggiornamento del gioco...|"
                                            "Spel wordt bijgewerkt...|Atualizando o jogo...";
inline constexpr const char* updatingLauncher =
    "Updating application...|Mise à jour de l'application...|Actualizando la aplicación...|"
    "Anwendung wird aktualisiert...|Aggiornamento dell'applicazione...|Applicatie wordt bijgewerkt...|"
    "Atualizando a aplicação...";
// Each entry, the last included, ends with a blank so that a name can be appended directly:
// "Downloading " and "a.bin" give "Downloading a.bin". An editor or script that trims blanks
// before the bars would glue the two together.
inline constexpr const char* downloading = "Downloading |Téléchargement de |Descargando |Herunterladen von |"
                                           "Download di |Downloaden van |Baixando ";
// Ends with a colon and a blank for the figure that is appended. The text names no unit, so the
// appended part has to bring its own.
inline constexpr const char* downloadSpeed =
    "Current download speed: |Vitesse de téléchargement : |Velocidad de descarga actual: |"
    "Aktuelle Downloadgeschwindigkeit: |Velocità di download attuale: |Huidige downloadsnelheid: |"
    "Velocidade de download atual: ";
// Complete as it stands: unlike downloading, its entries have no closing blank, and a name
// appended to them would touch the last word.
inline constexpr const char* fileDownloaded = "File downloaded|Fichier téléchargé|Archivo descargado|"
                                              "Datei heruntergeladen|File scaricato|Bestand gedownload|"
                                              "Arquivo baixado";
// Here each piece holds whole entries and ends with a bar, except the last piece. A bar after the
// Portuguese entry would add an empty eighth one.
inline constexpr const char* checkingFile =
    "Checking downloaded file...|Vérification du fichier téléchargé...|Comprobando el archivo descargado...|"
    "Heruntergeladene Datei wird geprüft...|Verifica del file scaricato...|Gedownload bestand controleren...|"
    "Verificando o arquivo baixado...";
// Speaks of a new version without saying of what. The failure texts launcherDownloadFailed and
// stopLauncherUpdateFailed do name the program, since they have to be understood alone.
inline constexpr const char* downloadingLauncher =
    "Downloading new version...|Téléchargement de la nouvelle version...|Descargando la nueva versión...|"
    "Neue Version wird heruntergeladen...|Download della nuova versione...|Nieuwe versie downloaden...|"
    "Baixando a nova versão...";
// A progress text that asks nothing of the player; restartNotice is the one that waits for a click
// on OK.
inline constexpr const char* restarting = "Restarting application...|Redémarrage de l'application...|"
                                          "Reiniciando la aplicación...|Anwendung wird neu gestartet...|"
                                          "Riavvio dell'applicazione...|Applicatie wordt herstart...|"
                                          "Reiniciando a aplicação...";
// Shown by a launcher built without the publisher's keys (a test or development build).
inline constexpr const char* updatesNotVerified =
    "Updates are not verified: this launcher was built without the publisher's key.|"
    "Les mises à jour ne sont pas vérifiées : ce lanceur a été construit sans la clé de l'éditeur.|"
    "Las actualizaciones no se verifican: este lanzador se compiló sin la clave del editor.|"
    "Updates werden nicht geprüft: dieser Launcher wurde ohne den Schlüssel des Herausgebers gebaut.|"
    "Gli aggiornamenti non sono verificati: questo launcher è stato compilato senza la chiave dell'editore.|"
    "Updates worden niet gecontroleerd: deze launcher is gebouwd zonder de sleutel van de uitgever.|"
    "As atualizações não são verificadas: este launcher foi compilado sem a chave do editor.";
// A full sentence with its stop, fit to be shown alone, whereas upToDate is a short state without
// one.
inline constexpr const char* noUpdate = "No update available.|Aucune mise à jour disponible.|"
                                        "No hay ninguna actualización disponible.|Kein Update verfügbar.|"
                                        "Nessun aggiornamento disponibile.|Geen update beschikbaar.|"
                                        "Nenhuma atualização disponível.";

// The closing colon and blank lead into something appended by the caller; the text itself holds no
// contact. Shown without an addition, it would end in the middle of the sentence.
inline constexpr const char* requiredFileMissing =
    "One of the files required to update Kelto is missing. Please contact Support: |"
    "Un des fichiers nécessaires à la mise à jour de Kelto est manquant. Veuillez contacter le support : |"
    "Falta uno de los archivos necesarios para actualizar Kelto. Póngase en contacto con el soporte: |"
    "Eine der zum Aktualisieren von Kelto benötigten Dateien fehlt. Bitte wenden Sie sich an den Support: |"
    "Manca uno dei file necessari per aggiornare Kelto. Contatta l'assistenza: |"
    "Een van de bestanden die nodig zijn om Kelto bij te werken ontbreekt. Neem contact op met Support: |"
    "Um dos arquivos necessários para atualizar Kelto está faltando. Entre em contato com o suporte: ";
// A caption, hence no full stop. It calls the program the update manager, a name that
// launcherDownloadFailed uses as well, so renaming it means changing both.
inline constexpr const char* networkCaption =
    "Options of Kelto update manager|Options du gestionnaire de mise à jour de Kelto|"
    "Opciones del gestor de actualizaciones de Kelto|Optionen des Kelto-Update-Managers|"
    "Opzioni del gestore aggiornamenti di Kelto|Opties van de Kelto-updatebeheerder|"
    "Opções do gerenciador de atualizações de Kelto";
// States the problem only; the question that goes with it is defineNetwork. Neither text has a
// blank or a line break at its joint, so code that puts both into one message must add the
// separator.
inline constexpr const char* unableInternet =
    "The application is unable to access the Internet.|L'application ne peut pas accéder à Internet.|"
    "La aplicación no puede acceder a Internet.|Die Anwendung kann nicht auf das Internet zugreifen.|"
    "L'applicazione non riesce ad accedere a Internet.|De applicatie heeft geen toegang tot internet.|"
    "A aplicação não consegue acessar a Internet.";
// Worded so that yes means opening the settings. A new wording has to keep that sense in all seven
// languages, because the code sees only which button was chosen.
inline constexpr const char* defineNetwork =
    "Do you want to define your network settings?|Voulez-vous définir vos paramètres réseau ?|"
    "¿Quiere definir su configuración de red?|Möchten Sie Ihre Netzwerkeinstellungen festlegen?|"
    "Vuoi definire le impostazioni di rete?|Wil je je netwerkinstellingen opgeven?|"
    "Você quer definir suas configurações de rede?";
// Quotes the button the player has to press: OK in six entries, Aceptar in the Spanish one. The
// box that shows this text needs a button with that label, so the two must be changed together.
// The German sentence runs over two pieces, with the blank before "automatisch" kept in the first.
inline constexpr const char* restartNotice =
    "Kelto needs to restart. Click OK and wait a few minutes. The Restart process is automatic.|"
    "Kelto doit redémarrer. Cliquez sur OK et patientez quelques minutes. Le redémarrage est automatique.|"
    "Kelto necesita reiniciarse. Haga clic en Aceptar y espere unos minutos. El reinicio es automático.|"
    "Kelto muss neu starten. Klicken Sie auf OK und warten Sie einige Minuten. Der Neustart erfolgt "
    "automatisch.|"
    "Kelto deve riavviarsi. Fai clic su OK e attendi qualche minuto. Il riavvio è automatico.|"
    "Kelto moet opnieuw starten. Klik op OK en wacht enkele minuten. Het herstarten gaat automatisch.|"
    "Kelto precisa reiniciar. Clique em OK e aguarde alguns minutos. O reinício é automático.";
// Rejects the folder and gives no cause; gamesFileInvalid is the wording that also allows for a
// damaged indicator file.
inline constexpr const char* invalidGameFolder =
    "This is not a valid Kelto installation folder|Ce répertoire n'est pas une installation valide de Kelto|"
    "Esta no es una carpeta de instalación válida de Kelto|Dies ist kein gültiges "
    "Kelto-Installationsverzeichnis|"
    "Questa non è una cartella di installazione valida di Kelto|Dit is geen geldige Kelto installatie folder|"
    "Esta não é uma pasta de instalação válida de Kelto";
// Each entry ends with a blank after its full stop, the last one too, so that further text can
// follow without a separator from the caller. Trimming it would join the two sentences.
inline constexpr const char* patchFileMissing =
    "A file is missing from the patch. Please download the full version. |"
    "Un fichier manque dans le patch. Veuillez télécharger la version complète. |"
    "Falta un archivo en el parche. Descargue la versión completa. |"
    "Im Patch fehlt eine Datei. Bitte laden Sie die Vollversion herunter. |"
    "Manca un file nella patch. Scarica la versione completa. |"
    "Er ontbreekt een bestand in de patch. Download de volledige versie. |"
    "Está faltando um arquivo no patch. Baixe a versão completa. ";
// About the launcher's own new version, not the game's. It says that this version exists, so it
// fits only when the check has found one and the download then failed.
inline constexpr const char* launcherDownloadFailed =
    "A new version of this update manager is available but cannot be downloaded.|"
    "Une nouvelle version de ce gestionnaire de mise à jour est disponible mais ne peut pas être "
    "téléchargée.|"
    "Hay una nueva versión de este gestor de actualizaciones, pero no se puede descargar.|"
    "Eine neue Version dieses Update-Managers ist verfügbar, kann aber nicht heruntergeladen werden.|"
    "È disponibile una nuova versione di questo gestore aggiornamenti, ma non può essere scaricata.|"
    "Er is een nieuwe versie van deze updatebeheerder, maar die kan niet worden gedownload.|"
    "Uma nova versão deste gerenciador de atualizações está disponível, mas não pode ser baixada.";
// Sends the player to the connection and the firewall, on the player's own side.
// stopServerUnreachable speaks of the server alone and gives no such advice, so the two are not
// interchangeable.
inline constexpr const char* cannotConnect =
    "Impossible to connect to the internet. Please check your internet connection and your firewall "
    "settings.|"
    "Impossible de se connecter à Internet. Vérifiez votre connexion Internet et les réglages de votre "
    "pare-feu.|"
    "No se puede conectar a Internet. Compruebe su conexión a Internet y la configuración de su cortafuegos.|"
    "Keine Verbindung zum Internet möglich. Bitte prüfen Sie Ihre Internetverbindung und Ihre "
    "Firewall-Einstellungen.|"
    "Impossibile connettersi a Internet. Controlla la connessione a Internet e le impostazioni del firewall.|"
    "Kan geen verbinding maken met internet. Controleer je internetverbinding en je firewall-instellingen.|"
    "Não é possível conectar à Internet. Verifique sua conexão com a Internet e as configurações do "
    "firewall.";
// The second sentence tells the player that the update has ended. The text therefore fits a
// failure that stops the run, not a damaged file that is simply going to be fetched again.
inline constexpr const char* corruptedFile =
    "One of the downloaded files is corrupted. The update has been interrupted.|"
    "Un des fichiers téléchargés est corrompu. La mise à jour a été interrompue.|"
    "Uno de los archivos descargados está dañado. La actualización se ha interrumpido.|"
    "Eine der heruntergeladenen Dateien ist beschädigt. Das Update wurde abgebrochen.|"
    "Uno dei file scaricati è danneggiato. L'aggiornamento è stato interrotto.|"
    "Een van de gedownloade bestanden is beschadigd. De update is onderbroken.|"
    "Um dos arquivos baixados está corrompido. A atualização foi interrompida.";
// The placeholder takes the file's path.
inline constexpr const char* accessDenied =
    "Access to %s file denied.\nCheck that you have all necessary authorizations.|"
    "Accès au fichier %s refusé.\nVérifiez que vous disposez de toutes les autorisations nécessaires.|"
    "Acceso denegado al archivo %s.\nCompruebe que tiene todas las autorizaciones necesarias.|"
    "Zugriff auf die Datei %s verweigert.\nPrüfen Sie, ob Sie alle nötigen Berechtigungen haben.|"
    "Accesso al file %s negato.\nVerifica di avere tutte le autorizzazioni necessarie.|"
    "Toegang tot bestand %s geweigerd.\nControleer of je alle benodigde rechten hebt.|"
    "Acesso ao arquivo %s negado.\nVerifique se você tem todas as autorizações necessárias.";
// Names two possible causes joined by "or", so it can be shown without knowing which of them
// applies: a folder with another content, or an indicator file that cannot be used.
inline constexpr const char* gamesFileInvalid =
    "Directory does not contain the expected game or the indicator file is corrupted.|"
    "Le répertoire ne contient pas le jeu attendu ou le fichier indicateur est corrompu.|"
    "La carpeta no contiene el juego esperado o el archivo indicador está dañado.|"
    "Das Verzeichnis enthält nicht das erwartete Spiel oder die Kennungsdatei ist beschädigt.|"
    "La cartella non contiene il gioco previsto oppure il file indicatore è danneggiato.|"
    "De map bevat niet het verwachte spel of het indicatorbestand is beschadigd.|"
    "A pasta não contém o jogo esperado ou o arquivo indicador está corrompido.";
// Puts the cause on the network and outside the program, so it would mislead for a failure on the
// player's own disk; accessDenied covers a file that may not be opened.
inline constexpr const char* serverFileUnavailable =
    "Some elements cannot be accessed on the network and this is not due to the software.|"
    "Certains éléments sont inaccessibles sur le réseau, et cela ne vient pas du logiciel.|"
    "No se puede acceder a algunos elementos en la red y no se debe al programa.|"
    "Einige Elemente sind im Netzwerk nicht erreichbar; das liegt nicht an der Software.|"
    "Alcuni elementi non sono raggiungibili in rete e ciò non dipende dal programma.|"
    "Sommige onderdelen zijn niet bereikbaar op het netwerk; dat ligt niet aan de software.|"
    "Alguns elementos não podem ser acessados na rede, e isso não se deve ao programa.";
// %1% takes the missing size.
inline constexpr const char* diskSpaceLow =
    "Attention: your disk space may be insufficient. (%1% missing) \n"
    " Do you want to continue even though the installation could fail? |"
    "Attention : votre espace disque est peut-être insuffisant. (%1% manquants) \n"
    " Voulez-vous continuer malgré le risque d'échec de l'installation ? |"
    "Atención: puede que no tenga suficiente espacio en disco. (faltan %1%) \n"
    " ¿Quiere continuar aunque la instalación podría fallar? |"
    "Achtung: Ihr Speicherplatz reicht möglicherweise nicht aus. (%1% fehlen) \n"
    " Möchten Sie trotzdem fortfahren, auch wenn die Installation fehlschlagen könnte? |"
    "Attenzione: lo spazio su disco potrebbe non bastare. (mancano %1%) \n"
    " Vuoi continuare anche se l'installazione potrebbe non riuscire? |"
    "Let op: je schijfruimte is mogelijk onvoldoende. (%1% tekort) \n"
    " Wil je doorgaan, ook al kan de installatie mislukken? |"
    "Atenção: o espaço em disco pode ser insuficiente. (faltam %1%) \n"
    " Você quer continuar mesmo que a instalação possa falhar? ";

// Options dialog.
inline constexpr const char* optionsTitle =
    "Kelto - update options|Options de mise à jour de Kelto|Opciones de actualización de Kelto|"
    "Anwendungsoptionen von Kelto|Kelto - opzioni di aggiornamento|Kelto - update opties|"
    "Kelto - opções de atualização";
// The word is the same in all languages, yet it is written seven times: the entries are told apart
// by position, and a single "Proxy" without bars would fill only the English one.
inline constexpr const char* proxy = "Proxy|Proxy|Proxy|Proxy|Proxy|Proxy|Proxy";
// Names no particular browser and no menu path, so the advice holds whichever browser the player
// has.
inline constexpr const char* proxyNote =
    "Note: You can find your proxy settings in your web browser's configuration menu.|"
    "Note : vous trouverez vos paramètres de proxy dans le menu de configuration de votre navigateur.|"
    "Nota: encontrará la configuración del proxy en el menú de configuración de su navegador.|"
    "Hinweis: Ihre Proxy-Einstellungen finden Sie im Einstellungsmenü Ihres Webbrowsers.|"
    "Nota: le impostazioni del proxy si trovano nel menu di configurazione del browser.|"
    "Let op: je proxy-instellingen vind je in het instellingenmenu van je webbrowser.|"
    "Nota: as configurações de proxy estão no menu de configuração do seu navegador.";
// A statement, not a question: switched on, it means that the proxy is used. Turning the wording
// round would also turn round the meaning of the control that carries it.
inline constexpr const char* useProxy =
    "Access internet via Proxy|Accéder à Internet via un proxy|Acceder a Internet mediante un proxy|"
    "Internetzugang über Proxy|Accedi a Internet tramite proxy|Internet via proxy|"
    "Acessar a Internet via proxy";
// A heading, so it has no colon, unlike the field labels that follow, such as proxyAddress and
// port.
inline constexpr const char* protocol =
    "Protocol|Protocole|Protocolo|Protokoll|Protocollo|Protocol|Protocolo";
// The colon is part of each translation because its spacing differs: French writes "Nom ou adresse
// :" with a blank before it, English "Name or Address:" without. Code that added the colon itself
// would get one of the two wrong.
inline constexpr const char* proxyAddress =
    "Name or Address:|Nom ou adresse :|Nombre o dirección:|"
    "Name oder Adresse:|Nome o indirizzo:|Naam of adres:|Nome ou endereço:";
// The French and German entries differ only by the blank before the colon, "Port :" and "Port:".
// They are not duplicates to be merged.
inline constexpr const char* port = "Port:|Port :|Puerto:|Port:|Porta:|Poort:|Porta:";
// Names the act of identifying oneself and serves as a heading, without a colon; login and
// password are the labels of the single fields.
inline constexpr const char* signIn =
    "Sign in|Identification|Identificación|Einwahl|Identificazione|Log in|Entrar";
inline constexpr const char* login =
    "Login:|Identifiant :|Usuario:|Benutzername:|Nome utente:|Gebruikersnaam:|"
    "Usuário:";
// Does not say whose password it is, so it relies on standing beside login. The certificate's
// password has a label of its own, certificatePassword, which can be read alone.
inline constexpr const char* password =
    "Password:|Mot de passe :|Contraseña:|Passwort:|Password:|Wachtwoord:|Senha:";
inline constexpr const char* bitrates =
    "Bitrates|Débits|Tasa de bits|Bitrate|Velocità|Verbindingssnelheid|Taxa de bits";
// Mentions the default without giving a figure, so the default value can change in the code while
// the seven translations stay as they are.
inline constexpr const char* bitratesNote =
    "Note: The default bitrate is set for optimum gaming quality.|"
    "Note : le débit par défaut est réglé pour une qualité de jeu optimale.|"
    "Nota: la velocidad predeterminada está ajustada para una calidad de juego óptima.|"
    "Hinweis: Die Standard-Bitrate ist für optimale Spielqualität eingestellt.|"
    "Nota: la velocità predefinita è impostata per una qualità di gioco ottimale.|"
    "Let op: de standaardsnelheid is ingesteld voor de beste spelkwaliteit.|"
    "Nota: a taxa padrão está ajustada para a melhor qualidade de jogo.";
// This heading and p2pBitrates are what tells the two pairs of rates apart: downloadRate and
// uploadRate say only the direction, so the same two labels can serve under both headings.
inline constexpr const char* globalBitrates =
    "Global bitrates|Débits globaux|Velocidades globales|Globale Bitraten|"
    "Velocità globali|Algemene snelheden|Taxas globais";
inline constexpr const char* p2pBitrates =
    "P2P bitrates|Débits P2P|Velocidades P2P|P2P-Bitraten|Velocità P2P|"
    "P2P-snelheden|Taxas P2P";
// The unit is written into the label, so the number beside it must be in Kb/s. Changing the unit
// of the value means editing all seven entries here and in uploadRate. Five of the entries are
// identical, and only French and Spanish use a word of their own.
inline constexpr const char* downloadRate =
    "Download (Kb/s):|Réception (Kb/s) :|Descarga (Kb/s):|"
    "Download (Kb/s):|Download (Kb/s):|Download (Kb/s):|Download (Kb/s):";
// Has to name the same unit as downloadRate, since the two values are read side by side.
inline constexpr const char* uploadRate = "Upload (Kb/s):|Envoi (Kb/s) :|Subida (Kb/s):|Upload (Kb/s):|"
                                          "Upload (Kb/s):|Upload (Kb/s):|Upload (Kb/s):";
// The plural; certificateTitle is the singular. German has the same word, Zertifikat, in both
// constants, so a check made in German does not show which of them is on the screen.
inline constexpr const char* certificates =
    "Certificates|Certificats|Certificados|Zertifikat|Certificati|Certificaten|Certificados";
inline constexpr const char* certificatesNote =
    "Note: To play Kelto you must have certificates of authentication|"
    "Note : pour jouer à Kelto, vous devez disposer de certificats d'authentification|"
    "Nota: para jugar a Kelto necesita certificados de autenticación|"
    "Hinweis: Um Kelto zu spielen, benötigen Sie Authentifizierungszertifikate|"
    "Nota: per giocare a Kelto servono certificati di autenticazione|"
    "Let op: om Kelto te spelen heb je authenticatiecertificaten nodig|"
    "Nota: para jogar Kelto você precisa de certificados de autenticação";
inline constexpr const char* clientCertificate =
    "Client certificate|Certificat client|Certificado del cliente|Client-Zertifikat|Certificato client|"
    "Client certificaat|Certificado do cliente";
// P12 is the PKCS #12 file format, which can hold a certificate together with its private key
// under a password; certificatePassword asks for that password. The format is named in each
// translation, so accepting another kind of file means changing all seven.
inline constexpr const char* selectCertificateFile =
    "Select the certificate file on your hard disk (P12 format)|"
    "Sélectionnez le fichier du certificat sur votre disque dur (format P12)|"
    "Seleccione el archivo del certificado en su disco duro (formato P12)|"
    "Wählen Sie die Zertifikatsdatei auf Ihrer Festplatte (P12-Format)|"
    "Seleziona il file del certificato sul disco rigido (formato P12)|"
    "Selecteer het certificaatbestand op je harde schijf (P12-formaat)|"
    "Selecione o arquivo do certificado no seu disco rígido (formato P12)";
// The short wording, which leaves out the format and the place of the file; selectCertificateFile
// gives both.
inline constexpr const char* selectCertificate =
    "Select a certificate|Sélectionnez un certificat|Seleccione un certificado|Zertifikat auswählen|"
    "Seleziona un certificato|Selecteer een certificaat|Selecione um certificado";
// The German entry begins in the first piece and ends in the second, "Passwort des " and
// "Zertifikats:". The blank before the break keeps the words apart, and the bar comes only after
// the colon.
inline constexpr const char* certificatePassword =
    "Certificate password:|Mot de passe du certificat :|Contraseña del certificado:|Passwort des "
    "Zertifikats:|"
    "Password del certificato:|Certificaat wachtwoord:|Senha do certificado:";
inline constexpr const char* report = "Report|Rapport|Informe|Bericht|Rapporto|Rapport|Relatório";
// Each translation holds exactly one \n, after its first sentence, and that is the only line break
// the string contains. Where the source wraps is invisible to the player: pieces such as "PC "
// exist only to keep the lines short, and their closing blank separates the words. The text also
// tells the player what is collected, so a change in the data gathered has to be made in all seven
// entries.
inline constexpr const char* reportNote =
    "Note: To meet its players' requirements, Orvane does its best to continually improve its games and "
    "software.\nThat's why we need to know what type of equipment you're using. The software will collect "
    "information about technical features of your PC (CPU, RAM, video card...) - but no personal information "
    "will be used.|"
    "Note : pour répondre aux attentes de ses joueurs, Orvane améliore sans cesse ses jeux et ses "
    "logiciels.\n"
    "C'est pourquoi nous avons besoin de connaître votre équipement. Le logiciel recueillera les "
    "caractéristiques techniques de votre PC (processeur, mémoire, carte graphique...) - mais aucune "
    "information personnelle ne sera utilisée.|"
    "Nota: para responder a sus jugadores, Orvane mejora continuamente sus juegos y programas.\n"
    "Por eso necesitamos saber qué equipo utiliza. El programa recogerá las características técnicas de su "
    "PC "
    "(procesador, memoria, tarjeta gráfica...) - pero no se utilizará ningún dato personal.|"
    "Hinweis: Um den Wünschen seiner Spieler gerecht zu werden, verbessert Orvane ständig seine Spiele und "
    "Programme.\nDeshalb möchten wir wissen, welche Ausstattung Sie verwenden. Die Software erfasst "
    "technische "
    "Merkmale Ihres PCs (Prozessor, Arbeitsspeicher, Grafikkarte...) - aber keine persönlichen Daten.|"
    "Nota: per soddisfare i suoi giocatori, Orvane migliora continuamente i suoi giochi e programmi.\n"
    "Per questo ci serve sapere quale attrezzatura usi. Il programma raccoglierà le caratteristiche tecniche "
    "del tuo PC (processore, memoria, scheda video...) - ma nessun dato personale.|"
    "Let op: om aan de wensen van zijn spelers te voldoen, verbetert Orvane voortdurend zijn spellen en "
    "software.\nDaarom willen we weten welke apparatuur je gebruikt. De software verzamelt technische "
    "gegevens "
    "van je pc (processor, geheugen, videokaart...) - maar geen persoonlijke gegevens.|"
    "Nota: para atender seus jogadores, a Orvane melhora continuamente seus jogos e programas.\n"
    "Por isso precisamos saber que equipamento você usa. O programa coletará as características técnicas do "
    "seu PC (processador, memória, placa de vídeo...) - mas nenhuma informação pessoal será usada.";
// Names the subject and asks nothing; the question that yes and no answer is agreeToSend.
inline constexpr const char* participate =
    "Participate in statistics|Participer aux statistiques|Participar en las estadísticas|"
    "An der Statistik teilnehmen|Partecipa alle statistiche|Deelnemen aan de statistieken|"
    "Participar das estatísticas";
// Yes must go on meaning consent. A negative wording, in even one language, would make a player's
// yes mean the opposite of what the code takes it for.
inline constexpr const char* agreeToSend =
    "Do you agree to send information to help us improve the quality of our products?|"
    "Acceptez-vous d'envoyer des informations pour nous aider à améliorer nos produits ?|"
    "¿Acepta enviar información para ayudarnos a mejorar la calidad de nuestros productos?|"
    "Sind Sie einverstanden, Informationen zu senden, die uns helfen, unsere Produkte zu verbessern?|"
    "Accetti di inviare informazioni per aiutarci a migliorare la qualità dei nostri prodotti?|"
    "Ga je akkoord met het versturen van gegevens om onze producten te verbeteren?|"
    "Você aceita enviar informações para nos ajudar a melhorar a qualidade dos nossos produtos?";
// Speaks of the answer without saying which, so it is as true for a remembered no as for a
// remembered yes.
inline constexpr const char* rememberAnswer =
    "Remember my answer in future|Se souvenir de ma réponse|Recordar mi respuesta|Meine Antwort merken|"
    "Ricorda la mia risposta|Mijn antwoord onthouden|Lembrar minha resposta";
// An unfinished sentence that orvaneWebsite completes: "rendez-vous sur" is followed by "le site
// d'Orvane". It has no closing blank, so the gap must come from the layout or from the caller.
inline constexpr const char* furtherInformation =
    "* For further information, go to|* Pour plus d'informations, rendez-vous sur|"
    "* Para más información, visite|* Weitere Informationen finden Sie auf|* Per maggiori informazioni, "
    "visita|"
    "* Meer informatie vind je op|* Para mais informações, acesse";
// Worded to follow furtherInformation, hence the small letter and the article at the start of most
// entries. The grammar depends on it too: German has "der Orvane-Website" because "auf" before it
// asks for the dative. Changing one of the two texts means reading them again as a pair.
inline constexpr const char* orvaneWebsite = "Orvane website|le site d'Orvane|el sitio de Orvane|"
                                             "der Orvane-Website|il sito di Orvane|de website van Orvane|"
                                             "o site da Orvane";

// Game folder, certificate and statistics dialogs.
inline constexpr const char* chooseFolderTitle =
    "Select Kelto installation folder|Sélectionnez le répertoire d'installation de Kelto|"
    "Selecciona la carpeta de instalación de Kelto|Bitte das Installationsverzeichnis für Kelto auswählen|"
    "Seleziona la cartella di installazione di Kelto|Selecteer de Kelto installatie folder|"
    "Selecione uma pasta para instalar Kelto";
// Explains why the folder is asked for and assumes that the game is there already;
// chooseFolderInstall adds what to do when it is not.
inline constexpr const char* chooseFolderText =
    "This software needs to know the current Kelto installation directory to run successfully.|"
    "Ce logiciel a besoin de connaître le répertoire d'installation actuel de Kelto pour fonctionner "
    "correctement.|"
    "Este programa necesita conocer la carpeta de instalación actual de Kelto para funcionar correctamente.|"
    "Diese Software muss das aktuelle Installationsverzeichnis von Kelto kennen, um richtig zu "
    "funktionieren.|"
    "Questo programma deve conoscere l'attuale cartella di installazione di Kelto per funzionare "
    "correttamente.|"
    "Deze software moet de huidige installatiemap van Kelto kennen om goed te kunnen werken.|"
    "Este programa precisa saber a pasta de instalação atual de Kelto para funcionar corretamente.";
inline constexpr const char* certificateTitle =
    "Certificate|Certificat|Certificado|Zertifikat|Certificato|Certificaat|Certificado";
// A title about the hardware only, narrower than report, the general word.
inline constexpr const char* reportTitle =
    "Hardware statistics|Statistiques matérielles|Estadísticas materiales|Hardware-Statistiken|"
    "Statistiche materiali|Hardware statistieken|Estatísticas sistema";
// Names both what is sent and who receives it, so it can be asked without reportNote beside it. As
// with agreeToSend, yes has to mean consent in each language.
inline constexpr const char* reportQuestion =
    "Do you agree to send your hardware statistics to Orvane?|"
    "Acceptez-vous d'envoyer vos statistiques matérielles à Orvane ?|"
    "¿Acepta enviar sus estadísticas de hardware a Orvane?|"
    "Sind Sie einverstanden, Ihre Hardware-Statistiken an Orvane zu senden?|"
    "Accetti di inviare le statistiche del tuo hardware a Orvane?|"
    "Wil je je hardwarestatistieken naar Orvane sturen?|"
    "Você aceita enviar as estatísticas do seu hardware para a Orvane?";

// The update check, its ends and the first install.
inline constexpr const char* checkingUpdates =
    "Checking for updates…|Recherche de mises à jour…|Buscando actualizaciones…|Suche nach Updates…|"
    "Ricerca di aggiornamenti…|Zoeken naar updates…|Procurando atualizações…";
// Ends with the single character "…", which takes three bytes in UTF-8, whereas texts such as
// pleaseWait end with three dots. A search for one form does not find the other.
inline constexpr const char* waitingServer =
    "Waiting for the update server…|En attente du serveur de mise à jour…|"
    "Esperando al servidor de actualizaciones…|Warten auf den Update-Server…|"
    "In attesa del server degli aggiornamenti…|Wachten op de updateserver…|"
    "Aguardando o servidor de atualizações…";
// Play's label while the check runs, after the word Play: "Play (checking…)".
inline constexpr const char* playChecking =
    "checking…|vérification…|comprobando…|Prüfung…|verifica…|controle…|verificando…";
// The action that stopCanPlay and stopRetryOnly advise; keep the verb in line with theirs, as in
// French "Réessayer" and "réessayez", so that the player recognises it.
inline constexpr const char* retry =
    "Retry|Réessayer|Reintentar|Erneut versuchen|Riprova|Opnieuw|Tentar de novo";
// What stopped the update, one sentence each; the window adds the error's code.
inline constexpr const char* stopServerUnreachable =
    "The update server cannot be reached.|Le serveur de mise à jour est injoignable.|"
    "No se puede contactar con el servidor de actualizaciones.|Der Update-Server ist nicht erreichbar.|"
    "Il server degli aggiornamenti non è raggiungibile.|De updateserver is niet bereikbaar.|"
    "O servidor de atualizações não pode ser contatado.";
// An answer did arrive, but it could not be understood. The neighbouring cases are different:
// stopServerUnreachable has no answer at all, stopConfigMissing an answer without anything for
// this version, and stopConfigRefused an update that did not pass verification.
inline constexpr const char* stopConfigUnreadable =
    "The update server's answer cannot be read.|La réponse du serveur de mise à jour est illisible.|"
    "La respuesta del servidor de actualizaciones no se puede leer.|"
    "Die Antwort des Update-Servers ist nicht lesbar.|"
    "La risposta del server degli aggiornamenti non è leggibile.|"
    "Het antwoord van de updateserver is onleesbaar.|A resposta do servidor de atualizações está ilegível.";
// Reports a stop, while noUpdate is the neutral statement that there is nothing to install. Using
// one for the other would hide a problem or announce one that does not exist.
inline constexpr const char* stopConfigMissing =
    "The update server has no update for this version.|"
    "Le serveur de mise à jour ne propose rien pour cette version.|"
    "El servidor de actualizaciones no tiene nada para esta versión.|"
    "Der Update-Server hat kein Update für diese Version.|"
    "Il server degli aggiornamenti non ha nulla per questa versione.|"
    "De updateserver heeft niets voor deze versie.|"
    "O servidor de atualizações não tem nada para esta versão.";
// Says both that the verification failed and that the update was turned down, so the player knows
// it was not applied. updatesNotVerified is another matter: there the launcher has no key to
// verify with.
inline constexpr const char* stopConfigRefused =
    "The server's update could not be verified and was refused.|"
    "La mise à jour du serveur n'a pas pu être vérifiée et a été refusée.|"
    "La actualización del servidor no se pudo verificar y fue rechazada.|"
    "Das Update des Servers konnte nicht geprüft werden und wurde abgelehnt.|"
    "L'aggiornamento del server non è stato verificato ed è stato rifiutato.|"
    "De update van de server kon niet worden gecontroleerd en is geweigerd.|"
    "A atualização do servidor não pôde ser verificada e foi recusada.";
// Puts the fault on the server's copy of the file; stopDownloadFailed is for a transfer that
// failed and leaves the cause open.
inline constexpr const char* stopArchiveMissing =
    "A file of the update is missing or damaged on the server.|"
    "Un fichier de la mise à jour manque ou est abîmé sur le serveur.|"
    "Falta un archivo de la actualización en el servidor o está dañado.|"
    "Eine Datei des Updates fehlt auf dem Server oder ist beschädigt.|"
    "Un file dell'aggiornamento manca sul server o è danneggiato.|"
    "Een bestand van de update ontbreekt op de server of is beschadigd.|"
    "Um arquivo da atualização está faltando no servidor ou danificado.";
// Names neither the file nor the cause. The sentence stays the same for each failed transfer, and
// the code added after it is what distinguishes them.
inline constexpr const char* stopDownloadFailed =
    "A file of the update could not be downloaded.|Un fichier de la mise à jour n'a pas pu être téléchargé.|"
    "No se pudo descargar un archivo de la actualización.|"
    "Eine Datei des Updates konnte nicht heruntergeladen werden.|"
    "Non è stato possibile scaricare un file dell'aggiornamento.|"
    "Een bestand van de update kon niet worden gedownload.|"
    "Não foi possível baixar um arquivo da atualização.";
// Concerns the installing step, not the download, which has its own sentences above. It makes no
// statement about the state of the game; stopCanPlay or stopRetryOnly says whether it can be
// played.
inline constexpr const char* stopInstallStopped =
    "The update could not be installed.|La mise à jour n'a pas pu être installée.|"
    "No se pudo instalar la actualización.|Das Update konnte nicht installiert werden.|"
    "Non è stato possibile installare l'aggiornamento.|De update kon niet worden geïnstalleerd.|"
    "Não foi possível instalar a atualização.";
// The launcher's download failed, not the game's, so it says nothing against playing an installed
// game.
inline constexpr const char* stopLauncherUpdateFailed =
    "The new version of the launcher could not be downloaded.|"
    "La nouvelle version du lanceur n'a pas pu être téléchargée.|"
    "No se pudo descargar la nueva versión del lanzador.|"
    "Die neue Version des Launchers konnte nicht heruntergeladen werden.|"
    "Non è stato possibile scaricare la nuova versione del launcher.|"
    "De nieuwe versie van de launcher kon niet worden gedownload.|"
    "Não foi possível baixar a nova versão do lançador.";
// What the player can do after the update stopped.
inline constexpr const char* stopCanPlay =
    "You can play the installed version or try again.|Vous pouvez jouer à la version installée ou réessayer.|"
    "Puede jugar con la versión instalada o volver a intentarlo.|"
    "Sie können die installierte Version spielen oder es erneut versuchen.|"
    "Puoi giocare alla versione installata o riprovare.|"
    "Je kunt de geïnstalleerde versie spelen of het opnieuw proberen.|"
    "Você pode jogar a versão instalada ou tentar de novo.";
// The counterpart of stopCanPlay for a game that is not complete. Only one of the two can be true
// at a time: this one must not appear while Play is offered, nor the other while the game cannot
// start.
inline constexpr const char* stopRetryOnly =
    "The game is not complete: try again.|Le jeu n'est pas complet : réessayez.|"
    "El juego no está completo: vuelva a intentarlo.|Das Spiel ist nicht vollständig: versuchen Sie es "
    "erneut.|"
    "Il gioco non è completo: riprova.|Het spel is niet compleet: probeer het opnieuw.|"
    "O jogo não está completo: tente de novo.";
// Beside the game folder question: what a folder without the game is for.
inline constexpr const char* chooseFolderInstall =
    "If Kelto is not installed yet, choose an empty folder: Kelto will be installed there.|"
    "Si Kelto n'est pas encore installé, choisissez un dossier vide : Kelto y sera installé.|"
    "Si Kelto aún no está instalado, elija una carpeta vacía: Kelto se instalará en ella.|"
    "Wenn Kelto noch nicht installiert ist, wählen Sie einen leeren Ordner: Kelto wird dort installiert.|"
    "Se Kelto non è ancora installato, scegli una cartella vuota: Kelto verrà installato lì.|"
    "Is Kelto nog niet geïnstalleerd, kies dan een lege map: Kelto wordt daar geïnstalleerd.|"
    "Se Kelto ainda não estiver instalado, escolha uma pasta vazia: Kelto será instalado nela.";
// %1% the version, %2% the folder, %3% the download size, %4% the free space.
inline constexpr const char* firstInstallQuestion =
    "Install Kelto %1% in this folder?\n%2%\n\nDownload: %3%\nFree space: %4%|"
    "Installer Kelto %1% dans ce dossier ?\n%2%\n\nTéléchargement : %3%\nEspace libre : %4%|"
    "¿Instalar Kelto %1% en esta carpeta?\n%2%\n\nDescarga: %3%\nEspacio libre: %4%|"
    "Kelto %1% in diesem Ordner installieren?\n%2%\n\nDownload: %3%\nFreier Speicher: %4%|"
    "Installare Kelto %1% in questa cartella?\n%2%\n\nDownload: %3%\nSpazio libero: %4%|"
    "Kelto %1% in deze map installeren?\n%2%\n\nDownload: %3%\nVrije ruimte: %4%|"
    "Instalar Kelto %1% nesta pasta?\n%2%\n\nDownload: %3%\nEspaço livre: %4%";
// Said after the free space when it is smaller than the download.
inline constexpr const char* firstInstallTooSmall =
    "There is not enough free space for Kelto.|Il n'y a pas assez d'espace libre pour Kelto.|"
    "No hay suficiente espacio libre para Kelto.|Es ist nicht genug freier Speicher für Kelto vorhanden.|"
    "Non c'è abbastanza spazio libero per Kelto.|Er is niet genoeg vrije ruimte voor Kelto.|"
    "Não há espaço livre suficiente para Kelto.";
// In small letters because it stands in place of a figure inside a sentence: put in for %3% of
// firstInstallQuestion, it gives "Download: unknown".
inline constexpr const char* unknownSize =
    "unknown|inconnu|desconocido|unbekannt|sconosciuto|onbekend|desconhecido";
// A news date: day (%1%), month number (%2%) or the month's English short name (%4%), year (%3%).
inline constexpr const char* newsDate =
    "%1% %4% %3%|%1%/%2%/%3%|%1%/%2%/%3%|%1%.%2%.%3%|%1%/%2%/%3%|%1%-%2%-%3%|%1%-%2%-%3%";

// The overall line of an update: "2 of 3", "120 MB of 300 MB", "about 1 min left".
inline constexpr const char* countOf = "%1% of %2%|%1% sur %2%|%1% de %2%|%1% von %2%|%1% di %2%|"
                                       "%1% van %2%|%1% de %2%";
// The placeholder takes the amount with its unit: "1 min" gives "about 1 min left" and, in Dutch,
// "nog ongeveer 1 min". English has a word after the amount and the other six end with it, so the
// phrase cannot be built by appending the time to a fixed beginning.
inline constexpr const char* timeLeft = "about %1% left|encore environ %1%|quedan unos %1%|noch etwa %1%|"
                                        "ancora circa %1%|nog ongeveer %1%|faltam cerca de %1%";

// Beside Play while the countdown after an update runs.
inline constexpr const char* countdown =
    "Kelto starts in %1% s|Kelto démarre dans %1% s|Kelto se inicia en %1% s|Kelto startet in %1% s|"
    "Kelto si avvia tra %1% s|Kelto start over %1% s|Kelto inicia em %1% s";

} // namespace Dravik::Texts
